#pragma once

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

// The centred column of the login and signup screens: 400 pixels wide when the window is
// wider than 800, the window's width otherwise; it scrolls when the window is short.
class AuthForm : public QScrollArea {
    Q_OBJECT
public:
    explicit AuthForm(QWidget *parent = nullptr);
    void addWidget(QWidget *widget, Qt::Alignment alignment = {});
    // A text field with its label above it (the label stays visible while the field has text).
    void addField(const QString &label, QWidget *field);
    void addSpacing(int pixels);
    int formWidth() const;

    // A full-width primary button and a text link, both in the Merriweather face.
    static QPushButton *primaryButton(const QString &text, QWidget *parent);
    static QPushButton *link(const QString &text, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_column;
    QVBoxLayout *m_layout;
};

} // namespace tolvane
