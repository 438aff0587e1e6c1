#pragma once

#include <QColor>
#include <QToolButton>

namespace tolvane {

// The one back control of every page: a drawn left arrow in a round, borderless button,
// named "Back" for keyboard and assistive technology. `colour` is the arrow's (the page's
// text colour by default; white on a coloured bar).
class BackButton : public QToolButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget *parent, QColor colour = QColor());
};

} // namespace tolvane
