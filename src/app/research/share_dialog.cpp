/*
 * Shows the current web link of a questionnaire with its QR code, and lets the user copy, save or
 * close it or make a new one. The constructor builds every widget once, connects them and asks
 * ShareLinksWorkflow for the links. Results come back through showLinks(), which shows or hides
 * the widgets to suit, and errors through failed(). m_current holds the link last received and is
 * what "Close link" acts on, while copying and saving work from the text of the link field.
 */
#include "app/research/share_dialog.h"

#include "app/frame/my_app.h"
#include "app/widgets/loading_overlay.h"
#include "core/app_context.h"
#include "core/research/share_links.h"
#include "core/settings/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QPushButton *button(const QString &text, QWidget *parent, bool primary = false) {
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    if (!primary) b->setProperty("variant", "text");
    return b;
}

} // namespace

ShareDialog::ShareDialog(MyApp &app, std::shared_ptr<Json> record, QWidget *parent)
    : QDialog(parent), m_app(app), m_record(std::move(record)), m_links(new ShareLinksWorkflow(app.context(), this)) {
    setWindowTitle(QStringLiteral("Share"));
    setAccessibleName(QStringLiteral("Share"));
    setModal(true);
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Share"), this);
    heading->setProperty("role", "title");
    layout->addWidget(heading);

    m_state = new QLabel(QStringLiteral("Loading the links…"), this);
    m_state->setWordWrap(true);
    m_state->setAccessibleName(QStringLiteral("Link state"));
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_state);

    // The link, its QR code and what can be done with them.
    m_linkBox = new QWidget(this);
    auto *linkLayout = new QVBoxLayout(m_linkBox);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    m_link = new QLineEdit(m_linkBox);
    m_link->setReadOnly(true);
    m_link->setAccessibleName(QStringLiteral("Link"));
    linkLayout->addWidget(m_link);
    m_qr = new QLabel(m_linkBox);
    m_qr->setAccessibleName(QStringLiteral("QR code of the link"));
    m_qr->setAlignment(Qt::AlignCenter);
    linkLayout->addWidget(m_qr);
    auto *linkButtons = new QHBoxLayout;
    m_copy = button(QStringLiteral("Copy link"), m_linkBox);
    m_save = button(QStringLiteral("Save QR code"), m_linkBox);
    m_closeLink = button(QStringLiteral("Close link"), m_linkBox);
    linkButtons->addWidget(m_copy);
    linkButtons->addWidget(m_save);
    linkButtons->addStretch();
    linkButtons->addWidget(m_closeLink);
    linkLayout->addLayout(linkButtons);
    layout->addWidget(m_linkBox);
    // Stays hidden until showLinks() has a link to put in it.
    m_linkBox->hide();

    // A new link.
    auto *newLink = new QLabel(QStringLiteral("A new link"), this);
    newLink->setProperty("role", "caption");
    layout->addWidget(newLink);
    auto *form = new QFormLayout;
    m_closes = new QCheckBox(QStringLiteral("Stop taking answers on"), this);
    m_closes->setAccessibleName(QStringLiteral("Stop taking answers on a date"));
    // The suggested date, 14 days ahead, and the earliest one allowed are both taken from the
    // moment the dialog is built.
    m_closesAt = new QDateTimeEdit(QDateTime::currentDateTime().addDays(14), this);
    m_closesAt->setCalendarPopup(true);
    m_closesAt->setMinimumDateTime(QDateTime::currentDateTime());
    m_closesAt->setAccessibleName(QStringLiteral("Closing date"));
    m_closesAt->setEnabled(false);
    connect(m_closes, &QCheckBox::toggled, m_closesAt, &QWidget::setEnabled);
    form->addRow(m_closes, m_closesAt);
    m_most = new QSpinBox(this);
    m_most->setRange(0, 1'000'000);
    // QSpinBox shows this text in place of its minimum, so 0 reads "No maximum"; creating a link
    // turns that 0 into an absent limit.
    m_most->setSpecialValueText(QStringLiteral("No maximum"));
    m_most->setAccessibleName(QStringLiteral("Maximum answers"));
    auto *mostLabel = new QLabel(QStringLiteral("Maximum answers"), this);
    mostLabel->setBuddy(m_most);
    form->addRow(mostLabel, m_most);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_create = button(QStringLiteral("New link"), this, true);
    auto *done = button(QStringLiteral("Done"), this);
    buttons->addWidget(done);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_link->text());
        m_app.showSnackBar(QStringLiteral("Link copied to clipboard!"), 2000);
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // An exception must not leave a slot and pass through Qt's event loop, so a failed save is
        // reported like a failed request.
        try {
            const QString path =
                saveQrCode(m_app.context().settings().effectiveDocumentsDir(), *m_record, qrCode(m_link->text()));
            m_app.showSnackBar(QStringLiteral("QR code saved to ") + path);
        } catch (const std::exception &e) {
            failed(errorText(e));
        }
    });
    connect(m_closeLink, &QPushButton::clicked, this, [this] {
        // m_current is no object before the first result or when there is no link; the click then
        // does nothing.
        if (m_current.is_object()) m_links->close(id(), m_current["id"].get<qint64>());
    });
    connect(m_create, &QPushButton::clicked, this, [this] {
        // An unticked box and a maximum of 0 are passed on as empty optionals, so "no limit" is
        // never mistaken for a real date or number.
        std::optional<QDateTime> closes;
        if (m_closes->isChecked()) closes = m_closesAt->dateTime();
        std::optional<qint64> most;
        if (m_most->value() > 0) most = m_most->value();
        m_links->create(id(), closes, most);
    });
    connect(m_links, &Workflow::runningChanged, this, [this](bool running) {
        // Only the buttons that send a request are locked while one is running; copying and saving
        // use what is already on screen.
        for (QPushButton *b : {m_create, m_closeLink})
            b->setEnabled(!running);
    });
    connect(m_links, &ShareLinksWorkflow::finished, this, &ShareDialog::showLinks);
    connect(m_links, &Workflow::failed, this, &ShareDialog::failed);
    // Comes after the connections, so that no result can arrive before showLinks() and failed()
    // are listening.
    m_links->load(id());
}

qint64 ShareDialog::id() const {
    // Read by way of text, and toLongLong() gives 0 when that text is not a whole number.
    return jsonToText(member(*m_record, "id")).toLongLong();
}

void ShareDialog::showLinks(const Json &links) {
    // Replaced with every result, so closing acts on the link being shown and not on an earlier
    // one.
    m_current = currentLink(links);
    if (!m_current.is_object()) {
        m_state->setText(QStringLiteral("No link yet: make one to let respondents answer on their phones."));
        m_linkBox->hide();
        emit settled();
        return;
    }
    const QString code = jsonToText(member(m_current, "code"));
    QString state = linkState(m_current);
    if (code.isEmpty()) state += QStringLiteral(". This link was made on another computer, which shows its address.");
    m_state->setText(state);
    m_linkBox->setVisible(true);
    // The address is built from the code. Without one the field, the QR code, "Copy link" and
    // "Save QR code" are hidden, but an open link can still be closed, since that needs only its
    // id.
    const bool known = !code.isEmpty();
    m_link->setVisible(known);
    m_qr->setVisible(known);
    m_copy->setVisible(known);
    m_save->setVisible(known);
    // Only the boolean true counts as open; any other value hides the button.
    m_closeLink->setVisible(member(m_current, "open") == Json(true));
    if (known) {
        const QString url = shareUrl(m_app.context().settings(), code);
        m_link->setText(url);
        const QPixmap qr = QPixmap::fromImage(qrCode(url, 5));
        m_qr->setPixmap(qr);
        // Keeps the layout from squeezing the label below the size of the code, which would cut
        // off its edges.
        m_qr->setMinimumSize(qr.size());
        m_qr->setAccessibleDescription(url);
    }
    // The parts shown or hidden above change the height needed, and an open dialog does not shrink
    // to fit by itself.
    adjustSize();
    emit settled();
}

void ShareDialog::failed(const QString &message) {
    // Only the state line changes: m_current and the link box stay, so a link already shown can
    // still be used after a failed request. A failed save of the QR code comes through here as
    // well and so also emits settled().
    m_state->setText(message);
    m_app.overlay().showError(message);
    emit settled();
}

} // namespace tolvane
