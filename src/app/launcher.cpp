// `tolvane`, the command users run. It loads no library of its own and continues, in the
// same process (same arguments, environment and process id), as the binary beside it that
// the command needs:
//   tolvane export --pdf ...   tolvane-pdf: the export command with Qt's GUI library;
//   tolvane export ...         tolvane-export: DOCX and ZIP with Qt's core library only;
//   anything else              tolvane-app: the application.
// A one-shot export then loads what it uses and not the widgets, network, keychain and
// chart libraries the window needs: most of a short export's time went into loading those.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// `name` in the directory of this executable, into `path` (C strings only: the launcher
// links nothing beyond the C library).
bool besideThisBinary(const char *name, char (&path)[PATH_MAX]) {
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    char *slash = std::strrchr(path, '/');
    if (!slash) return false;
    const size_t dir = size_t(slash + 1 - path);
    if (dir + std::strlen(name) >= sizeof path) return false;
    std::strcpy(path + dir, name);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const char *binary = "tolvane-app";
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0)
        binary = argc >= 3 && std::strcmp(argv[2], "--pdf") == 0 ? "tolvane-pdf" : "tolvane-export";
    char path[PATH_MAX];
    if (!besideThisBinary(binary, path)) {
        std::fprintf(stderr, "Cannot find %s: %s\n", binary, std::strerror(errno ? errno : ENOENT));
        return 127;
    }
    execv(path, argv);
    std::fprintf(stderr, "Cannot start %s: %s\n", path, std::strerror(errno));
    return 127;
}
