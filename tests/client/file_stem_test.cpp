// The file stem rule that names every sample after its first read file.
#include "app/file_stem.h"

#include <gtest/gtest.h>

using vuvudovi::file_stem;

TEST(FileStem, CutsOnlyAFinalReadEnding) {
    const struct {
        const char* path;
        const char* stem;
    } cases[] = {
        {"/data/run1/S1_R1.fastq.gz", "S1_R1"},
        {"/data/S2.fq.bz2", "S2"},
        {"S1.fq", "S1"},
        {"/x/S1_R1_trim.fastq", "S1_R1_trim"},
        {"/data/S3.fastq.zip", "S3.fastq.zip"},
        {"/data/S1.FQ.GZ", "S1.FQ.GZ"},
        {"A.FASTQ", "A.FASTQ"},
        {"/ref/genome.fa", "genome.fa"},
        {"reads.txt", "reads.txt"},
        // Only the end counts, and only once.
        {"/d/a.fq.fastq", "a.fq"},
        {"/d/a.fastq.gz.gz", "a.fastq.gz.gz"},
        {"/d/a.fq.gz/", ""},
        {"/d.fq/plain", "plain"},
        {"fastq", "fastq"},
        {".fq", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_stem(QString::fromUtf8(c.path)).toStdString(), c.stem) << c.path;
}
