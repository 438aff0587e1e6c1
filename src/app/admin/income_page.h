#pragma once

#include <QWidget>

namespace tolvane {

class MyApp;
class RecordListView;

// The admin panel's third tab: the verified transactions (the organisation's income), one
// page of 10 from the server at a time, narrowed on the page by a search text and a date range.
class IncomePage : public QWidget {
    Q_OBJECT
public:
    explicit IncomePage(MyApp &app, QWidget *parent = nullptr);

    RecordListView *list() const { return m_list; }

private:
    RecordListView *m_list;
};

} // namespace tolvane
