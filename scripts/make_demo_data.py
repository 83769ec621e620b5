#!/usr/bin/env python3
"""Writes the demo genome and the inputs that ART turns into reads.

Everything is drawn from fixed seeds, so two runs write the same bytes:
  reference/demo_genome.fa     two contigs of random sequence
  reference/demo_genome.gff3   genes with mRNA, exon and CDS features
  truth/<sample>.truth.vcf     the variants planted in each sample
  truth/truth.vcf              all planted variants with per-sample genotypes
  work/<sample>.fa             the sample's genome (reference + its variants)
The shell script then simulates reads from work/<sample>.fa.
"""
import argparse
import os
import random

CONTIGS = [("chrA", 30000), ("chrB", 20000)]
SAMPLES = ["sampleA", "sampleB"]
SNPS_PER_SAMPLE = 30
SHARED_SNPS = 10  # of these, planted in both samples
INDELS_PER_SAMPLE = 4
# Variants keep this distance from each other and from contig ends, so that
# every one is called on its own.
MIN_GAP = 150
EDGE = 400
BASES = "ACGT"


def random_sequence(rng, length):
    return "".join(rng.choice(BASES) for _ in range(length))


def write_fasta(path, records):
    with open(path, "w") as out:
        for name, seq in records:
            out.write(">%s\n" % name)
            for i in range(0, len(seq), 60):
                out.write(seq[i:i + 60] + "\n")


def make_genes(rng, contigs):
    """A few genes per contig, each one mRNA with two exons and their CDS."""
    rows = []
    gene_no = 0
    for name, seq in contigs:
        length = len(seq)
        start = 1000
        while start + 3000 < length - 500:
            gene_no += 1
            gid = "gene%03d" % gene_no
            strand = "+" if gene_no % 2 else "-"
            exon1 = (start, start + 599)
            exon2 = (start + 900, start + 1799)
            gene = (exon1[0], exon2[1])
            attrs = "ID=%s;Name=DEMO%03d;biotype=protein_coding" % (gid, gene_no)
            rows.append((name, "gene", gene, strand, ".", attrs))
            tid = "mrna%03d" % gene_no
            rows.append((name, "mRNA", gene, strand, ".", "ID=%s;Parent=%s;biotype=protein_coding" % (tid, gid)))
            # CDS lengths are multiples of three: 600 + 900 bases.
            phase2 = 0
            for n, exon in enumerate((exon1, exon2), 1):
                rows.append((name, "exon", exon, strand, ".", "ID=%s.exon%d;Parent=%s" % (tid, n, tid)))
            for n, exon in enumerate((exon1, exon2), 1):
                rows.append((name, "CDS", exon, strand, str(phase2), "ID=%s.cds;Parent=%s" % (tid, tid)))
            start += 3000 + rng.randrange(500, 1500)
    return rows


def fix_coding_sequences(contigs, genes):
    """Puts a start codon, a stop codon and no inner stop into every CDS, so
    that annotation sees well-formed transcripts."""
    seqs = {name: list(seq) for name, seq in contigs}
    comp = {"A": "T", "C": "G", "G": "C", "T": "A"}
    cds_by_tx = {}
    for contig, kind, (s, e), strand, _, attrs in genes:
        if kind == "CDS":
            parent = attrs.split("Parent=")[1]
            cds_by_tx.setdefault((contig, parent, strand), []).append((s, e))
    stops = {"TAA", "TAG", "TGA"}
    for (contig, _, strand), parts in cds_by_tx.items():
        parts.sort()
        positions = [p for s, e in parts for p in range(s - 1, e)]
        if strand == "-":
            positions = positions[::-1]
        seq = seqs[contig]

        def put(i, base):
            p = positions[i]
            seq[p] = base if strand == "+" else comp[base]

        def get(i):
            b = seq[positions[i]]
            return b if strand == "+" else comp[b]

        for i, b in enumerate("ATG"):
            put(i, b)
        for c in range(3, len(positions) - 3, 3):
            if get(c) + get(c + 1) + get(c + 2) in stops:
                put(c, "C")
        for i, b in enumerate("TAA"):
            put(len(positions) - 3 + i, b)
    return [(name, "".join(seqs[name])) for name, _ in contigs]


def pick_positions(rng, contigs, count, taken):
    picked = []
    while len(picked) < count:
        name, seq = rng.choice(contigs)
        pos = rng.randrange(EDGE, len(seq) - EDGE)
        if any(c == name and abs(p - pos) < MIN_GAP for c, p in taken):
            continue
        taken.append((name, pos))
        picked.append((name, pos))
    return picked


def plant(rng, contigs, positions, kind):
    """Returns variants (contig, 1-based pos, ref, alt) at the given 0-based positions."""
    seqs = dict(contigs)
    out = []
    for name, pos in positions:
        seq = seqs[name]
        if kind == "snp":
            ref = seq[pos]
            alt = rng.choice([b for b in BASES if b != ref])
            out.append((name, pos + 1, ref, alt))
        elif kind == "ins":
            ref = seq[pos]
            out.append((name, pos + 1, ref, ref + random_sequence(rng, rng.randrange(1, 4))))
        else:
            n = rng.randrange(1, 4)
            out.append((name, pos + 1, seq[pos:pos + n + 1], seq[pos]))
    return out


def apply_variants(contigs, variants):
    result = []
    for name, seq in contigs:
        mine = sorted((v for v in variants if v[0] == name), key=lambda v: v[1], reverse=True)
        s = seq
        for _, pos, ref, alt in mine:
            i = pos - 1
            assert s[i:i + len(ref)] == ref
            s = s[:i] + alt + s[i + len(ref):]
        result.append((name, s))
    return result


def vcf_header(contigs, samples):
    lines = ["##fileformat=VCFv4.2", "##source=vuvudovi-demo-truth"]
    for name, seq in contigs:
        lines.append("##contig=<ID=%s,length=%d>" % (name, len(seq)))
    lines.append('##INFO=<ID=TYPE,Number=1,Type=String,Description="snp, ins or del">')
    lines.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    lines.append("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"] + samples))
    return lines


def variant_type(ref, alt):
    if len(ref) == len(alt):
        return "snp"
    return "ins" if len(alt) > len(ref) else "del"


def sort_key(order):
    return lambda v: (order[v[0]], v[1])


def write_vcf(path, contigs, samples, rows):
    order = {name: i for i, (name, _) in enumerate(contigs)}
    with open(path, "w") as out:
        out.write("\n".join(vcf_header(contigs, samples)) + "\n")
        for v, gts in sorted(rows, key=lambda r: sort_key(order)(r[0])):
            name, pos, ref, alt = v
            fields = [name, str(pos), ".", ref, alt, ".", "PASS", "TYPE=" + variant_type(ref, alt), "GT"] + gts
            out.write("\t".join(fields) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("--seed", type=int, default=20240607)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    for sub in ("reference", "truth", "work"):
        os.makedirs(os.path.join(args.out_dir, sub), exist_ok=True)

    contigs = [(name, random_sequence(rng, length)) for name, length in CONTIGS]
    genes = make_genes(rng, contigs)
    contigs = fix_coding_sequences(contigs, genes)
    write_fasta(os.path.join(args.out_dir, "reference", "demo_genome.fa"), contigs)
    with open(os.path.join(args.out_dir, "reference", "demo_genome.gff3"), "w") as out:
        out.write("##gff-version 3\n")
        for name, seq in contigs:
            out.write("##sequence-region %s 1 %d\n" % (name, len(seq)))
        for contig, kind, (s, e), strand, phase, attrs in genes:
            out.write("\t".join([contig, "demo", kind, str(s), str(e), ".", strand, phase, attrs]) + "\n")

    taken = []
    shared = plant(rng, contigs, pick_positions(rng, contigs, SHARED_SNPS, taken), "snp")
    per_sample = {}
    for sample in SAMPLES:
        own = plant(rng, contigs, pick_positions(rng, contigs, SNPS_PER_SAMPLE - SHARED_SNPS, taken), "snp")
        ins = plant(rng, contigs, pick_positions(rng, contigs, INDELS_PER_SAMPLE // 2, taken), "ins")
        dels = plant(rng, contigs, pick_positions(rng, contigs, INDELS_PER_SAMPLE - INDELS_PER_SAMPLE // 2, taken), "del")
        per_sample[sample] = shared + own + ins + dels

    every = []
    for sample in SAMPLES:
        variants = per_sample[sample]
        write_vcf(os.path.join(args.out_dir, "truth", sample + ".truth.vcf"), contigs, [sample],
                  [(v, ["1"]) for v in variants])
        write_fasta(os.path.join(args.out_dir, "work", sample + ".fa"), apply_variants(contigs, variants))
        every.extend(v for v in variants if v not in every)
    write_vcf(os.path.join(args.out_dir, "truth", "truth.vcf"), contigs, SAMPLES,
              [(v, ["1" if v in per_sample[s] else "0" for s in SAMPLES]) for v in every])


if __name__ == "__main__":
    main()
