#pragma once

#include "core/json/json.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace tolvane {

class MyApp;
class ShareLinksWorkflow;

// "Share": the web link of a published questionnaire, its QR code (saved as PNG), copying
// and closing the link, how many answers came through the web, and a new link with an
// optional closing time and maximum of answers.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(MyApp &app, std::shared_ptr<Json> record, QWidget *parent);

    QLabel *state() const { return m_state; }
    QLineEdit *link() const { return m_link; }
    QLabel *qr() const { return m_qr; }

signals:
    // After each answer from the backend (the list shown, or a failure).
    void settled();

private:
    void showLinks(const Json &links);
    void failed(const QString &message);
    qint64 id() const;

    MyApp &m_app;
    std::shared_ptr<Json> m_record;
    ShareLinksWorkflow *m_links;
    Json m_current;
    QLabel *m_state;
    QLineEdit *m_link;
    QLabel *m_qr;
    QWidget *m_linkBox;
    QPushButton *m_copy, *m_save, *m_closeLink, *m_create;
    QCheckBox *m_closes;
    QDateTimeEdit *m_closesAt;
    QSpinBox *m_most;
};

} // namespace tolvane
