#pragma once

#include <QWidget>

namespace tolvane {

// A plain page with a title, for the frame's tests of pushing, popping and replacing pages.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

} // namespace tolvane
