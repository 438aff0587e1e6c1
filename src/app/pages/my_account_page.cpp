/*
 * Shows the account screen as a column of cards and keeps it in step with the user record and the
 * model settings. The constructor builds the cards and workflows, then posts the first reads to
 * the event loop. Button handlers only start workflows; the connected slots take the results,
 * store the latest record in m_user and report to the user. Saves start from that record, so it
 * has to follow each successful load, save and refresh. Two flags, for editing and for refreshing,
 * decide what _redraw() shows, while the model card has its own pair of workflows.
 */
#include "app/pages/my_account_page.h"

#include "app/admin/payment_history.h"
#include "app/pages/gemini_chat_page.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/pages/agents_page.h"
#include "app/pages/app_expired_page.h"
#include "app/pages/home_page.h"
#include "app/widgets/accessible_combo_box.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/ai/model_workflows.h"
#include "core/app_context.h"
#include "core/base/error.h"
#include "core/platform/desktop_services.h"
#include "core/session/account_rules.h"
#include "core/session/account_workflows.h"
#include "core/session/session.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Marks the frame with a dynamic property instead of styling it here, so a style sheet can select
// all cards by that property.
QFrame *card(QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setProperty("card", true);
    return frame;
}

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    return label;
}

} // namespace

// Each card is built in its own block, which lets the short local names be used again. Widgets
// needed later are kept in members; the others are reached only through their parents and
// connections.
MyAccountPage::MyAccountPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("My Account"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(QStringLiteral("My Account"), this, AppBar::Tone::Clear));

    auto *scroll = new QScrollArea(this);
    // Lets the content follow the width of the view, so the cards stretch with the window and only
    // the height scrolls when it does not fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(14);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Contact Agent.
    {
        QFrame *c = card(content);
        auto *l = new QHBoxLayout(c);
        l->setContentsMargins(16, 12, 16, 12);
        auto *button = new QPushButton(QStringLiteral("Contact Agent"), c);
        button->setAccessibleName(QStringLiteral("Contact Agent"));
        l->addWidget(button);
        l->addStretch();
        connect(button, &QPushButton::clicked, this, [this] { m_app.push(new AgentsPage(m_app)); });
        layout->addWidget(c);
    }
    // Refresh Server.
    {
        QFrame *c = card(content);
        auto *l = new QHBoxLayout(c);
        l->setContentsMargins(16, 12, 16, 12);
        l->addWidget(heading(QStringLiteral("Refresh Server"), c));
        l->addStretch();
        // Holds the button and the spinner in one place. The order of adding matters: _redraw()
        // picks page 0 for the button and page 1 for the spinner.
        m_refreshSlot = new QStackedWidget(c);
        auto *refresh = new QPushButton(QStringLiteral("Refresh"), m_refreshSlot);
        refresh->setAccessibleName(QStringLiteral("Refresh"));
        auto *spinner = new Spinner(appColors().primary, 24, m_refreshSlot);
        spinner->setAccessibleName(QStringLiteral("Refreshing"));
        m_refreshSlot->addWidget(refresh);
        m_refreshSlot->addWidget(spinner);
        // Fixed to the button's height, so the card does not jump when the spinner takes its
        // place.
        m_refreshSlot->setFixedHeight(refresh->sizeHint().height());
        l->addWidget(m_refreshSlot);
        connect(refresh, &QPushButton::clicked, this, [this] { getUserData1(); });
        layout->addWidget(c);
    }
    // API Key.
    {
        QFrame *c = card(content);
        auto *l = new QVBoxLayout(c);
        l->setContentsMargins(16, 12, 16, 12);
        l->addWidget(heading(QStringLiteral("API Key"), c));
        auto *row = new QHBoxLayout;
        auto *docs = new QPushButton(QStringLiteral("docs"), c);
        docs->setProperty("variant", "text");
        docs->setAccessibleName(QStringLiteral("docs"));
        m_apiKey = new QLineEdit(c);
        m_apiKey->setEchoMode(QLineEdit::Password);
        m_apiKey->setPlaceholderText(QStringLiteral("Enter your AI API key..."));
        m_apiKey->setAccessibleName(QStringLiteral("API Key"));
        m_saveKey = new QPushButton(QStringLiteral("\u2714"), c);
        QPushButton *save = m_saveKey;
        save->setAccessibleName(QStringLiteral("Save API Key"));
        save->setToolTip(QStringLiteral("Save"));
        row->addWidget(docs);
        row->addWidget(m_apiKey, 1);
        row->addWidget(save);
        l->addLayout(row);
        // The address is looked up in the settings at the click, not when the card is built.
        connect(docs, &QPushButton::clicked, this,
                [this] { m_app.context().desktop().openUrl(QUrl(m_app.context().settings().modelKeyPageUrl)); });
        connect(save, &QPushButton::clicked, this, [this] { saveApiKey(); });
        layout->addWidget(c);
    }
    // Called here to place the model card between the key and the profile. It creates its own
    // workflows, so it does not depend on those made at the end of the constructor.
    buildModelCard(content, layout);
    // Profile.
    {
        QFrame *c = card(content);
        auto *l = new QVBoxLayout(c);
        l->setContentsMargins(16, 12, 16, 12);
        auto *top = new QHBoxLayout;
        top->addWidget(heading(QStringLiteral("Profile"), c));
        top->addStretch();
        m_editToggle = new QPushButton(QStringLiteral("Edit"), c);
        m_editToggle->setProperty("variant", "text");
        m_editToggle->setAccessibleName(QStringLiteral("Edit"));
        top->addWidget(m_editToggle);
        l->addLayout(top);
        auto *form = new QFormLayout;
        // A starting text that stands until the record is loaded, and stays if the load fails.
        m_name = new QLineEdit(QStringLiteral("username"), c);
        m_name->setAccessibleName(QStringLiteral("Name"));
        m_mobile = new QLineEdit(QStringLiteral("+252-90-"), c);
        m_mobile->setAccessibleName(QStringLiteral("mobile"));
        // The field holds a mask, not the user's password. The same mask is put back after each
        // profile save, so the text read from here may be either the mask or something typed.
        m_password = new QLineEdit(kPasswordMask, c);
        m_password->setAccessibleName(QStringLiteral("Password"));
        m_password->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Name"), m_name);
        form->addRow(QStringLiteral("mobile"), m_mobile);
        // A new password needs the current one beside it: the backend asks for it.
        m_currentPassword = new QLineEdit(c);
        m_currentPassword->setAccessibleName(QStringLiteral("Current password"));
        m_currentPassword->setPlaceholderText(QStringLiteral("Needed to change the password"));
        m_currentPassword->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Password"), m_password);
        form->addRow(QStringLiteral("Current password"), m_currentPassword);
        l->addLayout(form);
        m_saveProfile = new QPushButton(QStringLiteral("Save"), c);
        m_saveProfile->setAccessibleName(QStringLiteral("Save"));
        l->addWidget(m_saveProfile, 0, Qt::AlignRight);
        // One button both begins and cancels editing; _redraw() gives it the fitting label.
        connect(m_editToggle, &QPushButton::clicked, this, [this] { setEditing(!m_editing); });
        connect(m_saveProfile, &QPushButton::clicked, this, [this] { saveProfile(); });
        layout->addWidget(c);
    }
    // Entries.
    {
        QFrame *c = card(content);
        auto *l = new QVBoxLayout(c);
        l->setContentsMargins(8, 8, 8, 8);
        l->setSpacing(0);
        // Builds one row of the menu and connects its action. The shown text has its ampersands
        // doubled, so "Help & Support" becomes "Help && Support" and is drawn with one; the
        // accessible name keeps the text as given.
        auto entry = [&](const QString &text, auto action, bool danger = false) {
            // "&" would mark a shortcut letter in a button's text.
            auto *button = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), c);
            button->setProperty("variant", "text");
            button->setAccessibleName(text);
            QString style = QStringLiteral("text-align: left; padding: 12px 16px;");
            // Appended to the same style string, because a second setStyleSheet() call would
            // replace the alignment and padding.
            if (danger) style += QStringLiteral(" color: ") + appColors().error.name() + QLatin1Char(';');
            button->setStyleSheet(style);
            l->addWidget(button);
            connect(button, &QPushButton::clicked, this, action);
        };
        entry(QStringLiteral("Payment History"), [this] { m_app.push(new PaymentHistory(m_app)); });
        entry(QStringLiteral("Help & Support"), [this] { m_app.push(new GeminiChatPage(m_app)); });
        // Opens the about box first; the policy itself is one click further, behind a button
        // there.
        entry(QStringLiteral("Privacy Policy"), [this] { showAbout(); });
        entry(QStringLiteral("Update"), [this] { m_app.push(new AppExpiredPage(m_app)); });
        entry(
            QStringLiteral("Logout"), [this] { logout(); }, true);
        layout->addWidget(c);
    }
    layout->addStretch();

    AppContext &context = m_app.context();
    m_load = new AccountLoadWorkflow(context, this);
    // Two workflows of one type, so that the key and the profile each have their own success
    // message and block only their own button.
    m_keySave = new AccountSaveWorkflow(context, this);
    m_profileSave = new AccountSaveWorkflow(context, this);
    m_logout = new LogoutWorkflow(context, this);
    m_refresh = new AccountRefreshWorkflow(context, this);
    disableWhileRunning(m_keySave, {m_saveKey});
    disableWhileRunning(m_profileSave, {m_saveProfile});
    // Must come after the workflows above are created, since it connects their signals.
    wireWorkflows();

    // Brings the widgets in line with the starting flags: fields read-only, Save hidden, the
    // refresh button on show. It touches widgets from several cards, so all of them must exist by
    // now.
    _redraw();
    QTimer::singleShot(0, this, [this] { getUserData(); });
}

// Adds the card for provider, service, language and token use, together with the two workflows
// behind it: one reads the present settings, the other saves them and then has the first read
// again.
void MyAccountPage::buildModelCard(QWidget *content, QVBoxLayout *layout) {
    QFrame *c = card(content);
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(16, 12, 16, 12);
    l->addWidget(heading(QStringLiteral("Model"), c));
    auto *form = new QFormLayout;
    m_provider = new AccessibleComboBox(c);
    // The provider's name is stored as item data, and all lookups go by that data. The visible
    // label can therefore be reworded without affecting what is saved.
    m_provider->addItem(QStringLiteral("Gemini"), providerName(ModelProvider::Gemini));
    m_provider->addItem(QStringLiteral("OpenAI-compatible"), providerName(ModelProvider::OpenAiCompatible));
    m_provider->setAccessibleName(QStringLiteral("Model provider"));
    m_serviceAddress = new QLineEdit(c);
    m_serviceAddress->setPlaceholderText(QStringLiteral("https://api.openai.com/v1 or http://127.0.0.1:8080/v1"));
    m_serviceAddress->setAccessibleName(QStringLiteral("Service address"));
    m_serviceModel = new QLineEdit(c);
    m_serviceModel->setPlaceholderText(QStringLiteral("gpt-4o-mini, llama3.1, ..."));
    m_serviceModel->setAccessibleName(QStringLiteral("Model name"));
    m_serviceKey = new QLineEdit(c);
    m_serviceKey->setEchoMode(QLineEdit::Password);
    m_serviceKey->setPlaceholderText(QStringLiteral("Service key (not needed by a local server)"));
    m_serviceKey->setAccessibleName(QStringLiteral("Service key"));
    m_language = new AccessibleComboBox(c);
    // The list is only a set of suggestions; any other language can be typed.
    m_language->setEditable(true);
    m_language->addItem(QStringLiteral("Language of the request"), QString());
    for (const char *name : {"English", "Somali", "Arabic", "French", "Swahili", "Amharic"})
        m_language->addItem(QString::fromLatin1(name), QString::fromLatin1(name));
    m_language->setAccessibleName(QStringLiteral("Output language"));
    form->addRow(QStringLiteral("Provider"), m_provider);
    form->addRow(QStringLiteral("Service address"), m_serviceAddress);
    form->addRow(QStringLiteral("Model name"), m_serviceModel);
    form->addRow(QStringLiteral("Service key"), m_serviceKey);
    form->addRow(QStringLiteral("Output language"), m_language);
    l->addLayout(form);
    m_monthUsage = new QLabel(c);
    m_monthUsage->setWordWrap(true);
    m_monthUsage->setAccessibleName(QStringLiteral("Tokens this month"));
    l->addWidget(m_monthUsage);
    m_saveModel = new QPushButton(QStringLiteral("Save model settings"), c);
    m_saveModel->setAccessibleName(QStringLiteral("Save model settings"));
    l->addWidget(m_saveModel, 0, Qt::AlignRight);
    layout->addWidget(c);

    m_modelOverview = new ModelOverviewWorkflow(m_app.context(), this);
    m_modelSave = new ModelChoiceSaveWorkflow(m_app.context(), this);
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this] { setServiceFieldsEnabled(); });
    connect(m_saveModel, &QPushButton::clicked, this, [this] { saveModelChoice(); });
    connect(m_modelOverview, &ModelOverviewWorkflow::finished, this, &MyAccountPage::showModelOverview);
    connect(m_modelOverview, &Workflow::failed, &m_app.overlay(), &LoadingOverlay::showError);
    // Clearing the key matters beyond hiding it: an empty field means "keep the saved key", so the
    // next save does not send it again. The new read then updates the key hint and shows the
    // settings as stored.
    connect(m_modelSave, &ModelChoiceSaveWorkflow::finished, this, [this] {
        m_serviceKey->clear();
        m_app.overlay().showSuccess(QStringLiteral("Model settings saved!"));
        m_modelOverview->start();
        emit modelChoiceSaved();
    });
    connect(m_modelSave, &Workflow::failed, &m_app.overlay(), &LoadingOverlay::showError);
    connect(m_modelSave, &Workflow::runningChanged, m_saveModel,
            [this](bool running) { m_saveModel->setEnabled(!running); });
    // The items were added before the index signal was connected, so the first state has to be set
    // by hand.
    setServiceFieldsEnabled();
    // As the profile's load: only once the page is shown, so a page left at once starts nothing.
    QTimer::singleShot(0, this, [this] { m_modelOverview->start(); });
}

// Only the OpenAI-compatible provider uses these three fields. Disabling them does not clear them:
// the texts survive a switch to Gemini and back, and saveModelChoice() reads them either way.
void MyAccountPage::setServiceFieldsEnabled() {
    const bool service = m_provider->currentData().toString() == providerName(ModelProvider::OpenAiCompatible);
    for (QWidget *w : std::initializer_list<QWidget *>{m_serviceAddress, m_serviceModel, m_serviceKey})
        w->setEnabled(service);
}

// Runs after the first read and after each save. It overwrites the provider, address, model and
// language on the form, but leaves any text in the key field alone.
void MyAccountPage::showModelOverview(const ModelOverview &overview) {
    const ModelChoice &choice = overview.choice;
    // An index that changes also triggers setServiceFieldsEnabled() through the signal; the call
    // at the end covers the case where it stays the same.
    m_provider->setCurrentIndex(m_provider->findData(providerName(choice.provider)));
    m_serviceAddress->setText(choice.openAiBaseUrl);
    m_serviceModel->setText(choice.openAiModel);
    // The overview is asked only whether a key exists. The hint tells the user so, and the key
    // itself is not put on the screen.
    m_serviceKey->setPlaceholderText(overview.hasServiceKey
                                         ? QStringLiteral("A key is saved; type a new one to replace it")
                                         : QStringLiteral("Service key (not needed by a local server)"));
    // Looks for the stored language among the item data. "Somali" is found at index 2 and
    // selected; "Hausa" is not in the list, gives -1 and goes into the edit field as free text.
    const int known = m_language->findData(choice.outputLanguage);
    if (known >= 0)
        m_language->setCurrentIndex(known);
    else
        m_language->setEditText(choice.outputLanguage);
    const QString usage =
        QStringLiteral("This month on this computer: ") + usageSummary(overview.month, overview.prices);
    // Set twice on purpose: the label's accessible name is a fixed title, so the figures reach
    // assistive technology through the description.
    m_monthUsage->setText(usage);
    m_monthUsage->setAccessibleDescription(usage);
    setServiceFieldsEnabled();
}

// Collects the form into a ModelChoice and hands it over with an optional key. Address and model
// name are trimmed, so spaces from pasting are dropped.
void MyAccountPage::saveModelChoice() {
    ModelChoice choice;
    parseProvider(m_provider->currentData().toString(), choice.provider);
    choice.openAiBaseUrl = m_serviceAddress->text().trimmed();
    choice.openAiModel = m_serviceModel->text().trimmed();
    // A listed language by its value ("Language of the request" is the empty one); anything
    // typed as it stands.
    const int listed = m_language->findText(m_language->currentText());
    // Goes by the visible text, as the current index of an editable box can still point at an
    // earlier item while something else is typed. "Somali" is found and gives its item value; "
    // Hausa " is not found and is saved as "Hausa".
    choice.outputLanguage = listed >= 0 ? m_language->itemData(listed).toString() : m_language->currentText().trimmed();
    // An empty key field keeps the saved key.
    std::optional<QString> key;
    // An unset optional says "no new key", which an empty string could not tell apart from a key
    // to be erased. The key is passed as typed, without trimming.
    if (!m_serviceKey->text().isEmpty()) key = m_serviceKey->text();
    m_modelSave->start(choice, key);
}

// Derives the look of the page from m_editing and m_refreshing and changes no field's text, so it
// can be called after any change of state without losing input. Change a flag first, then call it.
void MyAccountPage::_redraw() {
    for (QLineEdit *field : {m_name, m_mobile, m_password, m_currentPassword})
        field->setReadOnly(!m_editing);
    m_editToggle->setText(m_editing ? QStringLiteral("Cancel") : QStringLiteral("Edit"));
    // Follows the visible label, so a screen reader announces "Cancel" during editing.
    m_editToggle->setAccessibleName(m_editToggle->text());
    m_saveProfile->setVisible(m_editing);
    m_refreshSlot->setCurrentIndex(m_refreshing ? 1 : 0);
}

// The toggle and saveProfile() both change the mode through here, which keeps the flag and the
// widgets together.
void MyAccountPage::setEditing(bool editing) {
    // "Cancel" only ends the editing: what was typed stays in the fields.
    m_editing = editing;
    _redraw();
}

// Connects the results of loading, saving and refreshing to the page. The model card and the
// logout are not part of it: the card wires itself, and no result of the logout is awaited.
void MyAccountPage::wireWorkflows() {
    // A failed read leaves the initial texts and the empty record; a later save reports.
    connect(m_load, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        // An absent member shows as an empty field, not as "null" that a save would store.
        auto text = [&user](const char *key) {
            // A record without "mobile", or with a null there, gives an empty field; other values
            // are turned into text.
            const Json &value = member(user, key);
            return value.is_null() ? QString() : jsonToText(value);
        };
        m_name->setText(text("name"));
        m_mobile->setText(text("mobile"));
        m_apiKey->setText(text("api_key"));
        // The whole record is kept, not just the three members shown, because later saves are
        // built on top of it.
        m_user = user;
        _redraw();
        emit userLoaded();
    });

    // Makes a slot for each save with its own message. The text is captured by value, since the
    // parameter is long gone when the signal fires.
    auto saved = [this](const QString &text) {
        return [this, text](const Json &user) {
            // Replaces the record before anything else, so a following save starts from what was
            // just stored, not from the older copy.
            m_user = user;
            m_app.showSnackBar(text);
            emit saveFinished();
        };
    };
    // Shared by both saves. The record in m_user stays as it was, and saveFinished is still
    // emitted, so a listener hears the end of a save in either case.
    auto refused = [this](const QString &message) {
        m_app.showSnackBar(message);
        emit saveFinished();
    };
    connect(m_keySave, &AccountSaveWorkflow::finished, this, saved(QStringLiteral("API key saved!")));
    connect(m_keySave, &Workflow::failed, this, refused);
    connect(m_profileSave, &AccountSaveWorkflow::finished, this, saved(QStringLiteral("Data saved!")));
    connect(m_profileSave, &Workflow::failed, this, refused);
    // The new password is saved (or not); the field shows the mask again.
    connect(m_profileSave, &Workflow::runningChanged, this, [this](bool running) {
        // Acts only when the run ends, whether it succeeded or failed. A failed password change
        // therefore has to be typed again, the current password included.
        if (running) return;
        m_password->setText(kPasswordMask);
        m_currentPassword->clear();
    });

    // Follows both edges of the run, so the spinner gives way to the button after a failure as
    // well.
    connect(m_refresh, &Workflow::runningChanged, this, [this](bool running) {
        m_refreshing = running;
        _redraw();
    });
    connect(m_refresh, &AccountRefreshWorkflow::finished, this, [this](const Json &user) {
        m_user = user;
        // A refresh ends in a new home screen, which reads the user record again for itself and
        // builds its tabs from it.
        m_app.push(new HomePage(m_app));
        emit refreshFinished();
    });
    connect(m_refresh, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit refreshFinished();
    });
}

// Fills the fields of this page through the load workflow. Compare getUserData1(), whose success
// opens a new home screen instead.
void MyAccountPage::getUserData() {
    m_load->start();
}

void MyAccountPage::saveApiKey() {
    // Works on a copy, so a refused save leaves m_user unchanged. If the record is not an object,
    // an empty one is used, as a member can only be set by name on an object.
    Json user = m_user.is_object() ? m_user : Json::object();
    const QString key = m_apiKey->text();
    user["api_key"] = toStd(key);
    // Passes the full record and, separately, the fields that concern the key. The first message
    // appears only if the run began; the outcome follows from the slots in wireWorkflows().
    if (m_keySave->start(user, apiKeyFields(key))) m_app.showSnackBar(QStringLiteral("Saving Api Key"));
}

// Editing ends before the save starts, so the fields are read-only while it runs. That changes no
// text, and the values read below are still the ones the user typed.
void MyAccountPage::saveProfile() {
    setEditing(false);
    const Json user = profileSaveRecord(m_user, m_name->text(), m_mobile->text());
    // The passwords travel as arguments of their own and are not put into the record built above.
    // The current one goes along even when it is empty.
    if (m_profileSave->start(user, profileSaveFields(m_name->text(), m_mobile->text()),
                             typedNewPassword(m_password->text()), m_currentPassword->text()))
        m_app.showSnackBar(QStringLiteral("Saving data"));
}

void MyAccountPage::getUserData1() {
    m_refresh->start();
}

// Leaves for the login screen without waiting for the backend, so a slow or failed reply does not
// hold the user here.
void MyAccountPage::logout() {
    // The run goes on after this page has gone: the backend ends the session meanwhile.
    m_logout->start();
    m_app.replaceNamed(QStringLiteral("login-page"));
    m_app.showSnackBar(QStringLiteral("Logged out"));
}

// Returns while the box is still open, and the box deletes itself on closing. A caller may use the
// pointer to inspect it, but must not keep it beyond that.
QMessageBox *MyAccountPage::showAbout() {
    const Settings &settings = m_app.context().settings();
    const QString name = QStringLiteral("AI Document Generator");
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(QStringLiteral("About ") + name);
    // The box shows rich text, so each inserted value is escaped: a publisher called "A & B <C>"
    // would otherwise be read partly as markup.
    QString text = QStringLiteral("<h3>%1</h3>").arg(name.toHtmlEscaped());
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) text += QStringLiteral("<p>Version %1</p>").arg(version.toHtmlEscaped());
    if (!settings.publisherName.isEmpty())
        text += QStringLiteral("<p>\u00a9 %1</p>").arg(settings.publisherName.toHtmlEscaped());
    box->setTextFormat(Qt::RichText);
    box->setText(text);
    box->setIconPixmap(
        QPixmap(QStringLiteral(":/images/logo.png")).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Like other buttons of a message box, this one also closes it when clicked; the policy page
    // then opens outside the application's window.
    QPushButton *privacy = box->addButton(QStringLiteral("Privacy Policy"), QMessageBox::ActionRole);
    privacy->setAccessibleName(QStringLiteral("Privacy Policy"));
    box->addButton(QMessageBox::Close);
    connect(privacy, &QPushButton::clicked, this,
            [this] { m_app.context().desktop().openUrl(QUrl(m_app.context().settings().privacyUrl)); });
    // Opens the box without a nested event loop, which is why the buttons work through connections
    // and not through a returned result.
    box->open();
    return box;
}

} // namespace tolvane
