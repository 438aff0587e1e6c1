// Publishing with arbitrary server replies: the input is the server's reply and the local
// record, as JSON texts separated by a line feed. Every rule a publication or a download runs
// on them must end in a result or in an exception the screens catch; a crash, hang or
// sanitizer report is a finding.

#include "common/submissions.h"
#include "core/json/json.h"
#include "core/research/publishing.h"

#include <cstdint>
#include <exception>
#include <string>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\n');
    Json server, local;
    try {
        server = parseJson(input.substr(0, split));
        local = split == std::string::npos ? Json::object() : parseJson(input.substr(split + 1));
    } catch (const std::exception &) {
        return 0; // not JSON: the data client refuses it before any of this runs
    }
    try {
        (void)downloadedRecord(server);
    } catch (const std::exception &) {
    }
    if (!local.is_object()) return 0; // local records are always objects
    try {
        normaliseForPublishing(local);
        if (isFirstPublication(server)) {
            (void)dumpCompact(firstPublicationBody(local));
        } else {
            // What the client sends and what the backend does with it.
            submissions::giveSubmissionIds(local);
            submissions::giveSubmissionIds(server);
            const Json missing = submissions::missingFrom(local, submissions::idsOf(server));
            submissions::mergeQuestions(server, member(publicationBody(local, missing), "questions"), true);
            (void)submissions::add(server, missing);
            (void)dumpCompact(server);
        }
    } catch (const std::exception &) {
    }
    try {
        if (auto downloaded = downloadedRecord(server)) (void)mergeDownload(local, *downloaded);
    } catch (const std::exception &) {
    }
    return 0;
}
