/*
 * Deletes a job's step folder on the local disk in two checked stages. local_step_folder builds
 * the path from the working folder, the project folder and the step path only when the step path
 * is relative and no "." or ".." part appears in it or in the project folder; otherwise it returns
 * an empty string. remove_step_folder then resolves both paths and removes the tree only when the
 * target lies strictly inside the working folder. Each outcome is logged and returned as a
 * FolderRemoval value.
 */
#include "pages/project/step_folder_cleanup.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/console.h"

namespace vuvudovi {

namespace {

namespace fs = std::filesystem;

bool has_dot_component(const QString& name) {
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String("..") || part == QLatin1String(".")) return true;
    return false;
}

// Depth first; stops at the first failure and names the file.
bool remove_tree(const fs::path& path, std::string* failed_file, std::string* error) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is removed as a link and the
    // tree it points to is kept.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::is_directory(status)) {
        std::vector<fs::path> children;
        // Children are collected first and removed afterwards, so no entry is deleted while its
        // directory is still being iterated.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec) {
            *failed_file = path.string();
            *error = ec.message();
            return false;
        }
        for (const fs::path& child : children)
            if (!remove_tree(child, failed_file, error)) return false;
    }
    // remove returns false with no error when the path is already gone, and that counts as
    // success.
    if (!fs::remove(path, ec) && ec) {
        *failed_file = path.string();
        *error = ec.message();
        return false;
    }
    return true;
}

}  // namespace

QString local_step_folder(const QString& working_folder, const QString& project_folder,
                          const QString& step_path) {
    if (step_path.isEmpty() || QDir::isAbsolutePath(step_path) || has_dot_component(step_path) ||
        has_dot_component(project_folder)) {
        console(QStringLiteral("Not deleting the step folder \"") + project_folder + QLatin1Char('/') +
                step_path + QStringLiteral("\": it does not name a folder inside the working folder"));
        return QString();
    }
    return working_folder + QLatin1Char('/') + project_folder + QLatin1Char('/') + step_path;
}

FolderRemoval remove_step_folder(const QString& working_folder, const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) return FolderRemoval::Missing;

    const QString root = QFileInfo(working_folder).canonicalFilePath();
    const QString target = info.canonicalFilePath();
    // The trailing slash stops a sibling such as "/work2" matching the root "/work". It also keeps
    // the working folder itself from being removed.
    if (root.isEmpty() || target.isEmpty() || !target.startsWith(root + QLatin1Char('/'))) {
        console(QStringLiteral("Not deleting ") + folder + QStringLiteral(": it resolves to ") + target +
                QStringLiteral(", which is not inside the working folder ") + working_folder);
        return FolderRemoval::Refused;
    }
    std::string failed_file, error;
    if (!remove_tree(fs::path(folder.toStdString()), &failed_file, &error)) {
        console(QStringLiteral("Failed to delete ") + QString::fromStdString(failed_file) +
                QStringLiteral(": ") + QString::fromStdString(error));
        return FolderRemoval::Failed;
    }
    console(QStringLiteral("Deleted the folder and its files: ") + folder);
    return FolderRemoval::Deleted;
}

}  // namespace vuvudovi
