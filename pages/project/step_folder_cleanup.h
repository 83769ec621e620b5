#pragma once
// Local step folders of a project, deleted only inside the working folder.
#include <QString>

namespace vuvudovi {

// <working_folder>/<project_folder>/<step_path>, or an empty text (after printing
// why) when the names would lead outside the project: a ".." or "." component,
// an absolute or empty step path.
QString local_step_folder(const QString& working_folder, const QString& project_folder,
                          const QString& step_path);

enum class FolderRemoval { Deleted, Missing, Refused, Failed };

// Deletes `folder` with everything under it when, links resolved, it lies
// strictly inside `working_folder`. Links, the folder itself included, are
// removed, never followed. A missing folder is skipped silently; the rest
// print a line.
FolderRemoval remove_step_folder(const QString& working_folder, const QString& folder);

}  // namespace vuvudovi
