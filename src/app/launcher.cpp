// `tolvane`: writes DOCX and ZIP files itself (`tolvane export --docx|--zip ...`) and starts
// the application's own binary, tolvane-app beside it, for everything else. A one-shot
// export then loads Qt's core library only, instead of the widgets, network, keychain and
// GUI libraries the window needs: most of a short export's time went into loading those.
#include "export/export_command.h"
#include "export_process.h"

#include <QCoreApplication>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The application's binary: tolvane-app in the directory of this executable.
std::string applicationBinary(const char *argv0) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string(argv0);
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + "tolvane-app";
}

} // namespace

int main(int argc, char **argv) {
    const bool exporting = argc >= 2 && std::strcmp(argv[1], "export") == 0;
    if (exporting && !(argc >= 3 && std::strcmp(argv[2], "--pdf") == 0)) {
        tolvane::prepareExportProcess();
        QCoreApplication app(argc, argv);
        return tolvane::runExportProcess(&tolvane::runExportCommandWithoutPdf);
    }
    // The window, the other commands and PDF export: the same process continues as the
    // application (same arguments, environment and process id).
    const std::string binary = applicationBinary(argv[0]);
    execv(binary.c_str(), argv);
    std::fprintf(stderr, "Cannot start %s: %s\n", binary.c_str(), std::strerror(errno));
    return 127;
}
