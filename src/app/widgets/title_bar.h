#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace tolvane {

// A page's title bar: the title centred, and at the left a back control when the page was
// opened above another one.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString &title, bool withBack, QWidget *parent = nullptr);
    QToolButton *backButton() const { return m_back; }

signals:
    void backRequested();

private:
    QToolButton *m_back = nullptr;
};

// A labelled stand-in page with a title bar whose back control closes it.
QWidget *placeholderWithBack(const QString &title, std::function<void()> back);

} // namespace tolvane
