/*
 * Drops the folder part and a final read-file ending, so "/data/s1.fq.bz2" becomes "s1".
 */
#include "app/file_stem.h"

#include <QRegularExpression>

namespace vuvudovi {

QString file_stem(const QString& path) {
    static const QRegularExpression read_ending(QStringLiteral("\\.(fq|fastq)(\\.gz|\\.bz2)?$"));
    QString name = path.section(QLatin1Char('/'), -1);
    return name.remove(read_ending);
}

}  // namespace vuvudovi
