/*
 * Converts model providers to and from their settings names.
 */
#include "core/settings/model_choice.h"

namespace tolvane {

QString providerName(ModelProvider provider) {
    return provider == ModelProvider::OpenAiCompatible ? QStringLiteral("openai") : QStringLiteral("gemini");
}

// Case and outer spaces are ignored, so " OpenAI " matches. An unknown name returns false and
// leaves `provider` untouched.
bool parseProvider(const QString &name, ModelProvider &provider) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("gemini"))
        provider = ModelProvider::Gemini;
    else if (n == QLatin1String("openai"))
        provider = ModelProvider::OpenAiCompatible;
    else
        return false;
    return true;
}

} // namespace tolvane
