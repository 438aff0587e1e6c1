#pragma once

#include <QString>

namespace tolvane {

// The generation prompt: the Questionnaire Agent's instructions (43 lines), then the request
// exactly as typed and a line feed.
QString aiGuide(const QString &request);

} // namespace tolvane
