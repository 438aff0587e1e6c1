#pragma once

#include <QWidget>

namespace tolvane {

// A plainly labelled stand-in for a screen that this version does not have yet.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

} // namespace tolvane
