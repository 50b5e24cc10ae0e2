#!/bin/sh
#SBATCH --job-name=avatars
#SBATCH --array=1-4
#SBATCH --output=slurm-%A_%a.out
# One shard a task: together the same avatars as one run of the whole count
vormikx64-batch --count 2000 --seed 7 --unique --resources my-cast/ --rules rules.txt \
    --shard auto --out set/ --manifest set-$SLURM_ARRAY_TASK_ID.csv --quiet
