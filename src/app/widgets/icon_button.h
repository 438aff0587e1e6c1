#pragma once

#include "app/widgets/icons.h"

#include <QToolButton>

namespace tolvane {

// A button that shows only a symbol. It is 36 px square (a pointer's target of at least 32 px),
// flat on whatever it sits on until hovered, ringed when it has the keyboard's focus, and
// `name` is both its accessible name and its tooltip. `ink` must keep 3:1 against the ground
// it is placed on.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(Symbol symbol, const QColor &ink, const QString &name, QWidget *parent = nullptr);

    static constexpr int kSide = 36;
};

} // namespace tolvane
