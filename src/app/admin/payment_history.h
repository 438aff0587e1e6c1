#pragma once

#include "core/json/json.h"

#include <QWidget>

namespace tolvane {

class MyApp;
class RecordListView;
class AccountLoadWorkflow;

// The logged-in user's own transactions, opened from the account screen above it, narrowed
// on the screen by a date range.
class PaymentHistory : public QWidget {
    Q_OBJECT
public:
    explicit PaymentHistory(MyApp &app, QWidget *parent = nullptr);

    // The current user, then that user's transactions.
    void getUserData();
    RecordListView *list() const { return m_list; }

private:
    Json m_user = Json::object();
    AccountLoadWorkflow *m_userLoad;
    RecordListView *m_list;
};

} // namespace tolvane
