#include "app/pages/gemini_chat_page.h"

#include "core/ai/chat_workflow.h"

#include "app/frame/my_app.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/theme.h"
#include "core/ai/ai_chat.h"
#include "core/ai/model_client.h"
#include "core/app_context.h"
#include "core/export/markdown.h"
#include "core/platform/desktop_services.h"
#include "core/session/session.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

namespace tolvane {

namespace {
const QString kThinking = QStringLiteral("thinking...");
const QColor kUserBubble(0xBB, 0xDE, 0xFB);  // light blue
const QColor kModelBubble(0xC8, 0xE6, 0xC9); // light green
constexpr int kBubbleTextWidth = 532;        // a readable measure; longer lines wrap
constexpr QMargins kBubblePadding(14, 10, 14, 10);

// The text of one message. A word-wrapped label asks its layout for a guessed width; this one
// asks for the width its text takes when wrapped at the readable measure, so a short message
// gets a small bubble and a long one wraps and grows downwards to its whole text.
// A reply of the model is Markdown: it shows the rendered tree (as the document pane does), and
// assistive technology reads its text without the markers.
class BubbleText : public QLabel {
public:
    BubbleText(const QString &text, bool markdown, QWidget *parent) : QLabel(parent) {
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        setMaximumWidth(kBubbleTextWidth);
        // Set here rather than in a style sheet, so the size asked for at once is the size
        // of the text as drawn.
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
        setContent(text, markdown);
    }
    void setContent(const QString &text, bool markdown) {
        if (!markdown) {
            m_idealWidth = -1;
            setTextFormat(Qt::PlainText);
            setTextInteractionFlags(Qt::TextSelectableByMouse);
            setText(text);
            setAccessibleName(text);
            return;
        }
        QTextDocument document;
        renderMarkdown(document, parseMarkdown(text));
        document.setTextWidth(kBubbleTextWidth);
        m_idealWidth = qCeil(document.idealWidth());
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        setText(document.toHtml());
        setAccessibleName(document.toPlainText());
    }
    QSize sizeHint() const override {
        int used = m_idealWidth;
        if (used < 0)
            used = fontMetrics().boundingRect(QRect(0, 0, kBubbleTextWidth, 1 << 20), Qt::TextWordWrap, text()).width();
        const int width = qMin(kBubbleTextWidth, used + 2);
        return {width, heightForWidth(width)};
    }
    // At least as tall as the text at its own width: the list is then never laid out shorter
    // than its bubbles (the window's smallest width leaves every bubble its full measure).
    QSize minimumSizeHint() const override { return {qMin(sizeHint().width(), 48), sizeHint().height()}; }

private:
    int m_idealWidth = -1; // of a rendered reply; -1 for plain text
};
} // namespace

GeminiChatPage::GeminiChatPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("AI Chat"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("AI Chat"), this);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(QStringLiteral("Messages"));
    m_listHost = new QWidget(scroll);
    m_listHost->setObjectName(QStringLiteral("page"));
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(16, 16, 16, 16);
    m_listLayout->setSpacing(10);
    m_listLayout->addStretch();
    scroll->setWidget(m_listHost);
    layout->addWidget(scroll, 1);

    auto *inputRow = new QWidget(this);
    auto *inputLayout = new QHBoxLayout(inputRow);
    inputLayout->setContentsMargins(16, 8, 16, 16);
    m_input = new QLineEdit(inputRow);
    m_input->setPlaceholderText(QStringLiteral("Ask AI..."));
    m_input->setAccessibleName(QStringLiteral("Ask AI..."));
    m_send = new QToolButton(inputRow);
    m_send->setIcon(symbolIcon(Symbol::Send, appColors().primary, 22));
    m_send->setIconSize(QSize(22, 22));
    m_send->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"));
    AppBar::setToolTipName(m_send, QStringLiteral("Send"));
    inputLayout->addWidget(m_input, 1);
    inputLayout->addWidget(m_send);
    layout->addWidget(inputRow);
    m_usage = new QLabel(this);
    m_usage->setContentsMargins(16, 0, 16, 8);
    m_usage->setAccessibleName(QStringLiteral("Tokens of the last reply"));
    m_usage->hide();
    layout->addWidget(m_usage);
    // Only the send control sends; the enter key does not.
    connect(m_send, &QToolButton::clicked, this, [this] { _handleSend(); });
    m_chat = new ChatWorkflow(m_app.context(), this);
    connect(m_chat, &ChatWorkflow::finished, this, &GeminiChatPage::showAnswer);
    connect(m_chat, &ChatWorkflow::streaming, this, &GeminiChatPage::showPartial);
    connect(m_chat, &ChatWorkflow::usageMeasured, this, [this](const TokenUsage &usage) {
        const QString text = QStringLiteral("Last reply: ") + usageSummary(usage, m_app.context().model().prices());
        m_usage->setText(text);
        m_usage->setAccessibleDescription(text);
        m_usage->show();
    });
}

Qt::Alignment GeminiChatPage::bubbleAlignment(int index) const {
    return index % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight;
}

void GeminiChatPage::render() {
    // Everything but the closing stretch goes.
    m_lastText = nullptr;
    while (m_listLayout->count() > 1) {
        QLayoutItem *item = m_listLayout->takeAt(0);
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_messages.size(); ++i) {
        // The bubble sits in a row with a stretch on its other side: it takes the width its
        // text needs, at most the readable measure, and the height for that width.
        auto *row = new QWidget(m_listHost);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *bubble = new QFrame(row);
        bubble->setObjectName(QStringLiteral("bubble"));
        bubble->setStyleSheet(QStringLiteral("QFrame#bubble { background: %1; border-radius: 12px; }"
                                             "QLabel { background: transparent; }")
                                  .arg((i % 2 == 0 ? kUserBubble : kModelBubble).name()));
        auto *bubbleLayout = new QVBoxLayout(bubble);
        bubbleLayout->setContentsMargins(kBubblePadding);
        const bool reply = i % 2 == 1 && !(m_awaiting && i == m_messages.size() - 1 && m_messages[i] == kThinking);
        auto *text = new BubbleText(m_messages[i], reply, bubble);
        // A link in a reply opens in the browser.
        connect(text, &QLabel::linkActivated, this,
                [this](const QString &link) { m_app.context().desktop().openUrl(QUrl(link)); });
        bubbleLayout->addWidget(text);
        m_lastText = text;
        if (bubbleAlignment(i) == Qt::AlignRight) rowLayout->addStretch(1);
        rowLayout->addWidget(bubble);
        if (bubbleAlignment(i) == Qt::AlignLeft) rowLayout->addStretch(1);
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
    }
    m_send->setEnabled(!m_awaiting);
}

void GeminiChatPage::_handleSend() {
    if (m_awaiting) return;
    const QString message = m_input->text().trimmed();
    if (message.isEmpty()) return;
    if (!m_chat->start(message)) return;
    m_messages << message << kThinking;
    m_input->clear();
    m_awaiting = true;
    render();
}

void GeminiChatPage::showPartial(const QString &textSoFar) {
    // The reply grows in its bubble, which stands in for the placeholder until the end.
    if (!m_awaiting || m_messages.isEmpty() || !m_lastText) return;
    m_messages.last() = textSoFar;
    static_cast<BubbleText *>(m_lastText)->setContent(textSoFar, true);
    m_lastText->updateGeometry();
}

void GeminiChatPage::showAnswer(const QString &answer) {
    // Only the last entry, the placeholder, is replaced.
    if (!m_messages.isEmpty()) m_messages.removeLast();
    m_messages << answer;
    m_awaiting = false;
    render();
    emit replyShown();
}

} // namespace tolvane
