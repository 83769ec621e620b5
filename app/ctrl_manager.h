#pragma once
// The control manager: the one object that every window, page and dialog shares.
// It owns the request channels, the login state, the SSH settings, the work
// context, references to the main window's shared widgets, the page switch and
// the notice poller.
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "net/http_manager.h"
#include "net/socket_manager.h"

class QAction;
class QLabel;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QWidget;

namespace vuvudovi {

using Json = nlohmann::ordered_json;

class ViewMain;

// A stop flag that also wakes the poller out of its 5-second wait.
struct StopFlag {
    std::mutex mutex;
    std::condition_variable wake;
    bool set = false;
};

// A JSON value as the client shows it: text as it is, anything else in JSON form.
QString json_text(const Json& value);

class CtrlManager : public QObject {
    Q_OBJECT

public:
    CtrlManager();
    ~CtrlManager() override;

    // --- channels and connection
    std::unique_ptr<net::SocketManager> socket_manager;
    std::shared_ptr<net::HttpManager> http_manager;  // null until the first connect
    QString conn_ip;
    int conn_port = 0;  // 0: not yet connected
    QMap<QString, QString> ftp_dic;
    int ssh_probe_port = 22;
    QString ftp_path;

    // --- login state
    std::atomic<bool> login_yn{false};
    QString login_user_id;
    Json login_user_no;
    QString login_user_name;
    Json user_info;
    int cpu_cnt = 0;
    Json toolsDic;
    // Issued by the server at login; sent with every request that needs a user.
    std::string session_token;

    // --- work context
    Json now_pj_no;
    Json project_no_info;
    QMap<QString, QString> set_jobs_info;
    Json job_dic_jobrows;
    QString current_directory;
    QMap<int, QString> colsName;

    // --- the main window's shared widgets (set by the main window)
    QPointer<ViewMain> viewmain;
    QPointer<QStackedWidget> main_widget;
    QPointer<QScrollArea> main_scrollArea;
    QPointer<QLabel> label_page_names;
    QPointer<QMenuBar> main_manu_bar;
    QPointer<QAction> menu_login, menu_join, menu_changepw, menu_changeemail, menu_project, menu_pinfo;
    QPointer<QLabel> main_id_label;
    QPointer<QPushButton> main_notice_cnt_label;

    // --- page and poller state
    QString this_pages_name = QStringLiteral("Main");
    std::unique_ptr<std::thread> server_thread;
    std::shared_ptr<StopFlag> server_thread_stop;

    // --- request operations
    bool check_socket();
    bool check_socket_default(const QString& ip, int port);
    bool check_socket_noIp();
    std::pair<QString, Json> login(const QString& user_id, const QString& password);
    Json receive_response();
    Json http_method(const std::string& send_method, const Json& send_dict = Json::object(),
                     bool print_view = true);
    Json socket_method(const std::string& send_method, const Json& send_dict = Json::object(),
                       bool print_view = true);
    bool set_ftp_src();
    // Creates the HTTP channel for `host` on the fixed port 5000.
    void create_http_channel(const QString& host);

    // --- pages
    QWidget* change_create_widget(const QString& sw_page_name);
    // False when the liveness check failed (the connection-lost dialog was shown).
    bool change_widget(const QString& sw_page_name);
    bool switch_to_job_page(const QString& page_name) { return change_widget(page_name); }
    bool check_socket_no_widget();
    // Writes the page's display name into the breadcrumb.
    void set_page_name(const QString& name, bool show_in_label = true);

    // --- feedback
    void msgboxText(const QString& title, const QString& message, int duration = 5);
    void msgboxText_micro(const QString& title, const QString& message, int duration = 5);
    void info_dialog(const QString& infos);

    // --- notice poller
    void server_listener_def();
    void start_server_thread();
    void stop_server_thread();

    // --- windows
    void set_viewmain(ViewMain* main);
    void open_view();
    void open_viewmain();
    void close_current_viewmain();
    void show_connection_lost();

    // --- menu and label states shared by the login and logout paths
    void show_logged_in_menus(bool administrator);
    void show_logged_out_menus();
    void set_user_label(const QString& text);
    // "Do you want to log out?"; on Yes resets the menus, stops the poller and
    // marks the user logged out. True when the user chose Yes.
    bool confirm_logout(QWidget* parent);

signals:
    // Emitted on the poller thread; delivered queued to the GUI thread.
    void notice_count_arrived(int count);

private slots:
    void show_notice_count(int count);

private:
    std::shared_ptr<net::HttpManager> current_http() const;
    void timed_box(const QString& title, const QString& message, int milliseconds);

    mutable std::mutex http_mutex_;

    // ---------------------------------------------------------------- remote file browser
public:
    // A page that opens the remote file browser; the chosen path comes back here.
    class FileSelectParent {
    public:
        virtual void rtn_value_set(const QString& value, const QString& setedit) = 0;

    protected:
        ~FileSelectParent() = default;
    };

    // One entry of a server folder.
    struct File {
        QString name;
        QString size;
        QString file_type;  // "folder", "up" (the parent folder), anything else is a file
        QString modified_date;
    };

    // The page and key of the open browser.
    FileSelectParent* path_parent = nullptr;
    QString setedit;

    // Opens the browser modally in `ftp_path`. `types` "folder" chooses a
    // folder, anything else a file.
    void file_selects(const QString& setedit, const QString& types, FileSelectParent* parent);
    // Hands the chosen path to the page that opened the browser.
    void rtn_value(const QString& value);
    // The entries of a "path_list" reply in the server's order; malformed members are skipped.
    std::vector<File> dict_to_file_list(const Json& dictionary);

    // ---------------------------------------------------------------- job registration and removal
    // A job form that asks to register its step.
    class JobRegisterParent {
    public:
        virtual void receive_value(bool value) = 0;

    protected:
        ~JobRegisterParent() = default;
    };
    // A page that asks to remove a step and all later ones.
    class JobRemoveParent {
    public:
        virtual void receive_delete_value(bool value) = 0;

    protected:
        ~JobRemoveParent() = default;
    };

    // The pending confirmation; the rows are `job_dic_jobrows`. The dialog is
    // modal, so at most one is pending.
    JobRegisterParent* job_register_parent = nullptr;
    JobRemoveParent* job_remove_parent = nullptr;
    bool pending_removejob = false;
    QString pending_beforo_job;
    Json pending_setfield;
    QPointer<QWidget> job_dialog;

    // `step_no` goes to the server unchanged (text, or the integer 2 of "Remove All").
    void create_jobs_ctrl(const Json& step_no, bool removejob, const QString& beforo_job,
                          JobRegisterParent* parent);
    void create_dialog_job();
    void close_dialog_job();
    void delete_jobs_ctrl(const Json& step_no, bool removejob, const QString& beforo_job,
                          JobRemoveParent* parent);
    void delete_dialog_job();
    void close_delete_dialog_job();

private:
    void open_job_cleanup(const Json& step_no, bool removejob, const QString& beforo_job, bool removal);
    // Deletes the pending jobs' local step folders, then the jobs on the server.
    void clean_up_pending_jobs();
    void close_job_dialog();
};

}  // namespace vuvudovi
