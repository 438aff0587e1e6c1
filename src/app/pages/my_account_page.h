#pragma once

#include "core/json/json.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QComboBox;
class QLabel;
class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class AccountLoadWorkflow;
class AccountRefreshWorkflow;
class AccountSaveWorkflow;
class LogoutWorkflow;
class ModelChoiceSaveWorkflow;
class ModelOverviewWorkflow;
class MyApp;
struct ModelOverview;

// The "Account" tab: the current user's profile and model API key, a reload from the
// backend, and the way to the agents, the payment history, help, the privacy policy, the
// update and the logout.
class MyAccountPage : public QWidget {
    Q_OBJECT
public:
    explicit MyAccountPage(MyApp &app, QWidget *parent = nullptr);

    // Loads the current user into the fields (run when the page is created).
    void getUserData();
    // The key field's save button: sends only `api_key`.
    void saveApiKey();
    // The profile's "Save": sends the whole record.
    void saveProfile();
    // "Refresh": reads the record again from the backend and opens a new home page above.
    void getUserData1();
    void setEditing(bool editing);
    void logout();
    // The about box with its "Privacy Policy" button.
    QMessageBox *showAbout();

    bool editing() const { return m_editing; }
    bool refreshing() const { return m_refreshing; }
    const Json &user() const { return m_user; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *mobileField() const { return m_mobile; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *currentPasswordField() const { return m_currentPassword; }

    // The model card: provider, the OpenAI-compatible service's address, model and key, the
    // output language, and this month's tokens.
    QComboBox *providerBox() const { return m_provider; }
    QLineEdit *serviceAddressField() const { return m_serviceAddress; }
    QLineEdit *serviceModelField() const { return m_serviceModel; }
    QLineEdit *serviceKeyField() const { return m_serviceKey; }
    QComboBox *languageBox() const { return m_language; }
    QPushButton *saveModelButton() const { return m_saveModel; }
    QLabel *monthUsageLabel() const { return m_monthUsage; }
    // "Save model settings": the choices, and the key when one was typed.
    void saveModelChoice();

signals:
    void userLoaded();
    void modelChoiceSaved();
    void refreshFinished();
    void saveFinished();

private:
    void _redraw();
    void wireWorkflows();
    void buildModelCard(QWidget *content, QVBoxLayout *layout);
    void showModelOverview(const ModelOverview &overview);
    void setServiceFieldsEnabled();

    MyApp &m_app;
    bool m_editing = false;
    bool m_refreshing = false;
    Json m_user = Json::object();
    QLineEdit *m_apiKey;
    QLineEdit *m_name;
    QLineEdit *m_mobile;
    QLineEdit *m_currentPassword = nullptr;
    QLineEdit *m_password;
    QPushButton *m_editToggle;
    QPushButton *m_saveProfile;
    QPushButton *m_saveKey;
    QStackedWidget *m_refreshSlot;
    AccountLoadWorkflow *m_load;
    AccountSaveWorkflow *m_keySave;
    AccountSaveWorkflow *m_profileSave;
    LogoutWorkflow *m_logout = nullptr;
    AccountRefreshWorkflow *m_refresh;
    QComboBox *m_provider;
    QLineEdit *m_serviceAddress;
    QLineEdit *m_serviceModel;
    QLineEdit *m_serviceKey;
    QComboBox *m_language;
    QPushButton *m_saveModel;
    QLabel *m_monthUsage;
    ModelOverviewWorkflow *m_modelOverview;
    ModelChoiceSaveWorkflow *m_modelSave;
};

} // namespace tolvane
