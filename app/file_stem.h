#pragma once
// The file stem of a read file: the sample names of every later step come from it.
#include <QString>

namespace vuvudovi {

// The last path component without a final ".fq"/".fastq", optionally followed
// by ".gz"/".bz2" (case-sensitive); any other ending stays.
QString file_stem(const QString& path);

}  // namespace vuvudovi
