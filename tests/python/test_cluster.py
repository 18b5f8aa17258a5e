"""The recipes of examples/cluster: a run split into frame ranges, run as separate tasks and
merged, must leave the files of one run over all frames, byte for byte. GNU parallel runs
the tasks on this machine (local workers); the Slurm script runs on a one-node cluster the
test starts (munge and Slurm daemons of its own, on free ports, stopped at the end), or,
when it cannot start, with the array index set by hand for each task."""

import os
import pathlib
import shutil
import signal
import socket
import subprocess
import time

import pytest

from conftest import copy_example, result_files, run_program

TASKS = 3  # the example's four frames: 1, 2, 3-4


def whole_run(source_tree, executable, folder):
    copy_example(source_tree, folder)
    run = run_program(executable, [], folder)
    assert run.returncode == 0, run.stderr
    files = result_files(folder, "droplet")
    assert "droplet-Run.txt" in files and len(files) == 6 + 4
    return files


def recipe(source_tree, name):
    return str(source_tree / "examples" / "cluster" / name)


def recipe_environment(executable, **settings):
    environment = dict(os.environ, QUOLIN=str(executable))
    environment.update(settings)
    return environment


def test_parallel_recipe_with_local_workers(source_tree, quolin_executable, tmp_path):
    if shutil.which("parallel") is None:
        pytest.skip("GNU parallel is not installed (Debian: parallel)")
    whole = whole_run(source_tree, quolin_executable, tmp_path / "whole")
    folder = copy_example(source_tree, tmp_path / "split")
    run = subprocess.run(["bash", recipe(source_tree, "parallel_hosts.sh"), str(TASKS)], cwd=folder,
                         env=recipe_environment(quolin_executable, QUOLIN_HOSTS="2/:", OMP_NUM_THREADS="2"),
                         capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stdout + run.stderr
    assert sorted(os.listdir(folder / "parts")) == sorted(
        ["part-%d%s" % (i, suffix) for i in range(1, TASKS + 1) for suffix in
         (".txt", "-IndexAndRadius.txt", "-Summary.csv", "-Ratios.csv", "-Covariance.csv", "-Run.txt",
              ".console")] +
        ["Svsr-1-part-1.txt", "Svsr-2-part-2.txt", "Svsr-3-part-3.txt", "Svsr-4-part-3.txt"])
    assert result_files(folder, "droplet") == whole


def test_parallel_recipe_stops_when_a_task_fails(source_tree, quolin_executable, tmp_path):
    if shutil.which("parallel") is None:
        pytest.skip("GNU parallel is not installed (Debian: parallel)")
    folder = copy_example(source_tree, tmp_path / "split")
    before = sorted(os.listdir(folder))
    # Frames beyond the peak list: the program refuses the task's range, so no merge runs.
    run = subprocess.run(["bash", recipe(source_tree, "parallel_hosts.sh"), str(TASKS)], cwd=folder,
                         env=recipe_environment(quolin_executable, QUOLIN_LAST_FRAME="9"),
                         capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
    assert run.returncode != 0
    assert sorted(os.listdir(folder)) == sorted(before + ["parts"])


# ---------------------------------------------------------------------------------------
# Slurm


def free_ports(count):
    sockets, ports = [], []
    for _ in range(count):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        sockets.append(sock)
        ports.append(sock.getsockname()[1])
    for sock in sockets:
        sock.close()
    return ports


class OneNodeCluster:
    """munged, slurmctld and slurmd of this test only, in a folder of their own."""

    def __init__(self, folder):
        self.folder = folder
        self.pid_files = []
        self.environment = None

    def start(self):
        for program in ("munged", "slurmctld", "slurmd", "sbatch", "squeue"):
            if shutil.which(program) is None and not os.path.exists("/usr/sbin/" + program):
                return "%s is not installed (Debian: slurm-wlm, munge)" % program
        if os.geteuid() != 0:
            return "starting Slurm daemons needs root"
        folder = self.folder
        for sub in ("state", "spool", "log"):
            (folder / sub).mkdir(parents=True)
        key = folder / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o600)
        socket_path = folder / "munge.sock"
        self.pid_files.append(folder / "munged.pid")
        started = subprocess.run(["munged", "--socket=%s" % socket_path, "--key-file=%s" % key,
                                  "--log-file=%s" % (folder / "log" / "munged.log"), "--pid-file=%s" % self.pid_files[-1],
                                  "--seed-file=%s" % (folder / "munge.seed"), "--force"],
                                 capture_output=True, text=True, timeout=30)
        if started.returncode != 0:
            return "munged did not start: " + started.stderr.strip()
        host = socket.gethostname().split(".")[0]
        controller_port, node_port = free_ports(2)
        cpus = min(4, os.cpu_count() or 1)
        (folder / "slurm.conf").write_text("\n".join([
            "ClusterName=quolintest", "SlurmctldHost=%s(127.0.0.1)" % host, "SlurmctldPort=%d" % controller_port,
            "SlurmdPort=%d" % node_port, "SlurmUser=root", "SlurmdUser=root", "AuthType=auth/munge",
            "AuthInfo=socket=%s" % socket_path, "CredType=cred/munge", "StateSaveLocation=%s" % (folder / "state"),
            "SlurmdSpoolDir=%s" % (folder / "spool"), "SlurmctldPidFile=%s" % (folder / "slurmctld.pid"),
            "SlurmdPidFile=%s" % (folder / "slurmd.pid"), "SlurmctldLogFile=%s" % (folder / "log" / "slurmctld.log"),
            "SlurmdLogFile=%s" % (folder / "log" / "slurmd.log"), "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none", "SchedulerType=sched/builtin", "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core", "MpiDefault=none", "JobCompType=jobcomp/none",
            "AccountingStorageType=accounting_storage/none", "JobAcctGatherType=jobacct_gather/none",
            "ReturnToService=2", "NodeName=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN" % (host, cpus),
            "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host, ""]))
        self.environment = dict(os.environ, SLURM_CONF=str(folder / "slurm.conf"))
        for daemon in ("slurmctld", "slurmd"):
            self.pid_files.append(folder / ("%s.pid" % daemon))
            started = subprocess.run([daemon, "-f", str(folder / "slurm.conf")], env=self.environment,
                                     capture_output=True, text=True, timeout=30)
            if started.returncode != 0:
                return "%s did not start: %s" % (daemon, started.stderr.strip())
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            info = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.environment, capture_output=True, text=True)
            if info.returncode == 0 and info.stdout.strip() in ("idle", "mix", "alloc"):
                return None
            time.sleep(0.5)
        return "the Slurm node did not come up within 30 s"

    def wait_for(self, jobs, timeout=600):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            queue = subprocess.run(["squeue", "-h", "-j", ",".join(jobs)], env=self.environment,
                                   capture_output=True, text=True)
            if queue.returncode == 0 and queue.stdout.strip() == "":
                return
            time.sleep(1)
        raise AssertionError("the jobs %s did not end within %d s" % (jobs, timeout))

    def stop(self):
        for pid_file in reversed(self.pid_files):
            try:
                pid = int(pid_file.read_text().split()[0])
            except (OSError, ValueError, IndexError):
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            for _ in range(100):
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)


@pytest.fixture
def slurm_cluster(tmp_path):
    cluster = OneNodeCluster(tmp_path / "slurm")
    problem = cluster.start()
    yield cluster, problem
    cluster.stop()


def test_slurm_recipe(source_tree, quolin_executable, slurm_cluster, tmp_path):
    cluster, problem = slurm_cluster
    whole = whole_run(source_tree, quolin_executable, tmp_path / "whole")
    folder = copy_example(source_tree, tmp_path / "split")
    script = recipe(source_tree, "slurm_array.sh")
    if problem is None:
        environment = dict(cluster.environment, QUOLIN=str(quolin_executable))
        submitted = subprocess.run(["bash", script, "submit", str(TASKS)], cwd=folder, env=environment,
                                   capture_output=True, text=True, timeout=60)
        assert submitted.returncode == 0, submitted.stderr
        words = submitted.stdout.split()
        jobs = [words[words.index("array") + 2].rstrip(","), words[words.index("merge") + 2]]
        cluster.wait_for(jobs)
        logs = {name: (folder / "parts" / name).read_text() for name in os.listdir(folder / "parts")
                if name.startswith("slurm-")}
        assert len(logs) == TASKS + 1, logs
    else:
        # No cluster here: each array task, then the merge, run by hand.
        print("Slurm cluster not started (%s): tasks run by hand" % problem)
        for task in range(1, TASKS + 1):
            run = subprocess.run(["bash", script, "task"], cwd=folder, capture_output=True, text=True, timeout=600,
                                 env=recipe_environment(quolin_executable, SLURM_ARRAY_TASK_ID=str(task),
                                                        QUOLIN_TASKS=str(TASKS)))
            assert run.returncode == 0, run.stderr
        run = subprocess.run(["bash", script, "merge"], cwd=folder, capture_output=True, text=True, timeout=600,
                             env=recipe_environment(quolin_executable, QUOLIN_TASKS=str(TASKS)))
        assert run.returncode == 0, run.stderr
    assert result_files(folder, "droplet") == whole


def test_slurm_task_ranges_by_hand(source_tree, tmp_path):
    """Each task's frame range, from a stand-in program that records its arguments."""
    folder = copy_example(source_tree, tmp_path / "run")
    stand_in = tmp_path / "record_arguments"
    stand_in.write_text("#!/bin/sh\necho \"$*\" >> '%s'\n" % (tmp_path / "calls"))
    stand_in.chmod(0o755)
    script = recipe(source_tree, "slurm_array.sh")
    for tasks, last, expected in [
        (3, None, ["--frames 1:1:1 --prefix parts/part-1", "--frames 2:2:1 --prefix parts/part-2",
                   "--frames 3:4:1 --prefix parts/part-3"]),
        (8, "10000", ["--frames %d:%d:1 --prefix parts/part-%d" % (1250 * i + 1, 1250 * (i + 1), i + 1)
                      for i in range(8)]),
        (3, "10", ["--frames 1:3:1 --prefix parts/part-1", "--frames 4:6:1 --prefix parts/part-2",
                   "--frames 7:10:1 --prefix parts/part-3"]),
    ]:
        calls = tmp_path / "calls"
        calls.unlink(missing_ok=True)
        settings = {"QUOLIN": str(stand_in), "QUOLIN_TASKS": str(tasks)}
        if last is not None:
            settings["QUOLIN_LAST_FRAME"] = last
        for task in range(1, tasks + 1):
            run = subprocess.run(["bash", script, "task"], cwd=folder, capture_output=True, text=True,
                                 env=dict(os.environ, SLURM_ARRAY_TASK_ID=str(task), **settings))
            assert run.returncode == 0, run.stderr
        run = subprocess.run(["bash", script, "merge"], cwd=folder, capture_output=True, text=True,
                             env=dict(os.environ, **settings))
        assert run.returncode == 0, run.stderr
        merge = "merge droplet " + " ".join("parts/part-%d" % i for i in range(1, tasks + 1))
        assert calls.read_text().splitlines() == expected + [merge]
    missing = subprocess.run(["bash", script, "task"], cwd=folder, capture_output=True, text=True,
                             env=dict(os.environ, QUOLIN=str(stand_in), QUOLIN_TASKS="3"))
    assert missing.returncode != 0 and "SLURM_ARRAY_TASK_ID is not set" in missing.stderr
