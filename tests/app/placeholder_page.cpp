/*
 * Lays out a centred title over a fixed note between two equal stretches, all built in the
 * constructor as children of the page, which deletes them.
 */
#include "placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("page"));
    // A QWidget subclass paints a style sheet's background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch();
    auto *heading = new QLabel(title, this);
    heading->setProperty("role", "title");
    heading->setAlignment(Qt::AlignCenter);
    auto *note = new QLabel(tr("This screen is not available in this version yet."), this);
    note->setProperty("role", "subtitle");
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch();
}

} // namespace tolvane
