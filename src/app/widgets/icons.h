#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tolvane {

// The app's drawn symbols, so that no icon theme or emoji font is needed. Each is drawn on a
// 24 × 24 grid in one colour and scaled to the size asked for.
enum class Symbol {
    // Navigation and actions
    Back,
    Menu,
    Close,
    Plus,
    Search,
    Edit,
    Delete,
    Calendar,
    ClearFilter,
    ChevronUp,
    ChevronDown,
    Send,
    Refresh,
    // Files and records
    Save,
    Upload,
    Download,
    Copy,
    Share,
    Document,
    List,
    Lock,
    Unlock,
    // People and records
    Person,
    PersonAdd,
    People,
    Mail,
    Phone,
    Badge,
    Key,
    // The administration screens
    Dashboard,
    Money,
    MoneyOff,
    // The "AI" mark of the actions that call the model; an expired app
    Sparkle,
    ClockLock
};

// `symbol` in `color` at `size` × `size` (drawn for screens of twice the density).
QPixmap symbolPixmap(Symbol symbol, QColor color, int size = 24);
// The same as an icon, with a paler form for a disabled control.
QIcon symbolIcon(Symbol symbol, QColor color, int size = 24);

// One frame of a small rotating progress arc, for a button whose icon turns into a progress
// indicator while it works.
QIcon progressIcon(QColor color, int angle, int size = 18);

} // namespace tolvane
