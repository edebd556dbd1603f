"""The example script of the README runs as written: a local cluster of
worker processes converts an archive as qpwcat does, and a damaged notebook
fails only its own file and the exit status."""

import shutil
import subprocess
import sys
from pathlib import Path
from typing import Any

SCRIPT = Path(__file__).resolve().parents[1] / "examples" / "convert_archive.py"
ROOT = Path(__file__).resolve().parents[2]


def test_convert_archive_script(tmp_path: Path, qpwcat: Any) -> None:
    archive = tmp_path / "archive"
    (archive / "sub").mkdir(parents=True)
    real = ROOT / "tests" / "data" / "real"
    shutil.copy(ROOT / "examples" / "example.wb1", archive / "sub")
    shutil.copy(real / "testQuattro.wb1", archive)
    # Every generation qpwcat -r finds, in any case of its extension, and a
    # notebook known by its first record alone.
    shutil.copy(real / "write_6.wb2", archive / "sub" / "W6.WB2")
    shutil.copy(real / "write_8.wb3", archive / "sub" / "w8.Wb3")
    shutil.copy(real / "write_qpw.wb1", archive / "sub" / "plain")
    (archive / "notes.txt").write_text("not a notebook\n")
    run = subprocess.run([sys.executable, str(SCRIPT), str(archive), str(tmp_path / "out"), "2"],
                         capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n")[0].split() == ["path", "ok", "error_type"]
    assert "True" in run.stdout and "False" not in run.stdout
    listed = qpwcat("-r", "--list", archive).stdout.decode().splitlines()
    found = list(dict.fromkeys(line.split("\t")[0] for line in listed))
    assert [line.split()[0] for line in run.stdout.splitlines()[1:]] == found
    made = sorted(p.name for p in (tmp_path / "out").iterdir())
    reference = tmp_path / "reference"
    for notebook in found:
        assert qpwcat("-f", "csv", "--all-sheets", "-o", f"{reference}/", notebook).returncode == 0
    assert made == sorted(p.name for p in reference.iterdir())
    for name in made:
        assert (tmp_path / "out" / name).read_bytes() == (reference / name).read_bytes()

    (archive / "cut.wb1").write_bytes((archive / "testQuattro.wb1").read_bytes()[:200])
    failed = subprocess.run([sys.executable, str(SCRIPT), str(archive), str(tmp_path / "out2")],
                            capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert failed.returncode == 1, failed.stderr
    line = next(l for l in failed.stdout.splitlines() if "cut.wb1" in l)
    assert line.split()[1:] == ["False", "DamagedNotebook"]
