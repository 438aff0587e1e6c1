#pragma once

#include <QString>

namespace tolvane {

// Which kind of service answers the model calls.
enum class ModelProvider {
    Gemini,           // Google's Gemini with the user's own key (the account's `api_key`)
    OpenAiCompatible, // any chat-completions service: hosted, or llama.cpp, Ollama, vLLM
};

// "gemini" or "openai", the settings' and preferences' names; nullopt-like Gemini for others.
QString providerName(ModelProvider provider);
bool parseProvider(const QString &name, ModelProvider &provider);

// The model choices of this computer: the settings file's defaults, overridden by what the
// user saved on My Account. The key of an OpenAI-compatible service is kept in the secret
// store, never here.
struct ModelChoice {
    ModelProvider provider = ModelProvider::Gemini;
    QString openAiBaseUrl;  // e.g. "https://api.openai.com/v1" or "http://127.0.0.1:8080/v1"
    QString openAiModel;    // e.g. "gpt-4o-mini", "llama3.1"
    QString outputLanguage; // empty: the language of the request
};

// The secret store's name for the key of the OpenAI-compatible service.
inline constexpr const char *kOpenAiKeyName = "model/openai_key";

} // namespace tolvane
