#!/usr/bin/env bash
# Writes the demo data set into the folder given as the only argument:
#   reference/demo_genome.fa, reference/demo_genome.gff3
#   raw/sampleA_R1.fastq.gz raw/sampleA_R2.fastq.gz (and sampleB)
#   truth/<sample>.truth.vcf and truth/truth.vcf: the planted SNPs and indels
# Paired-end reads are simulated with ART from each sample's genome. Fixed
# seeds: the same bytes on every run. Needs python3 and art_illumina.
set -euo pipefail
if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTPUT_FOLDER" >&2
  exit 2
fi
OUT=$1
HERE=$(cd "$(dirname "$0")" && pwd)
# Fold coverage of 80 with 100-base reads gives about 20,000 pairs per sample.
COVERAGE=${VUVUDOVI_DEMO_COVERAGE:-80}

command -v art_illumina >/dev/null || { echo "art_illumina not found (package art-nextgen-simulation-tools)" >&2; exit 1; }
mkdir -p "$OUT/raw"
python3 "$HERE/make_demo_data.py" "$OUT"

seed=11
for sample in sampleA sampleB; do
  prefix="$OUT/work/${sample}_"
  # ART's output is kept only to show it when the simulation fails.
  if ! art_illumina -q -ss HS25 -i "$OUT/work/$sample.fa" -p -l 100 -f "$COVERAGE" -m 300 -s 30 \
    -rs "$seed" -na -o "$prefix" > "$OUT/work/art.log" 2>&1; then
    cat "$OUT/work/art.log" >&2
    exit 1
  fi
  # gzip -n leaves name and time out of the header, so the bytes are stable.
  gzip -n -c "${prefix}1.fq" > "$OUT/raw/${sample}_R1.fastq.gz"
  gzip -n -c "${prefix}2.fq" > "$OUT/raw/${sample}_R2.fastq.gz"
  seed=$((seed + 1))
done
rm -rf "$OUT/work"
echo "Demo data written to $OUT"
