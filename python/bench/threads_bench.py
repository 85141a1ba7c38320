"""Two threads coding long arrays against one: the wall time of the same work done by one thread twice
over and by two threads at once, each coding its own stream. With the interpreter lock released while
coding, two threads take about the time of one on a machine with two free cores.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/threads_bench.py [--seconds 300] [--rounds 5]
"""

import argparse
import statistics
import threading
import time

import numpy as np

import g729


def work(samples, dtx):
    frames = g729.encode(samples, dtx=dtx)
    g729.decode(frames)


def one_thread(samples, dtx):
    started = time.perf_counter()
    work(samples, dtx)
    work(samples, dtx)
    return time.perf_counter() - started


def two_threads(samples, dtx):
    threads = [threading.Thread(target=work, args=(samples, dtx)) for _ in range(2)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--speech", default="/usr/share/codec2/raw/kristoff.raw")
    parser.add_argument("--seconds", type=float, default=120, help="length of each thread's array")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dtx", action="store_true")
    args = parser.parse_args()

    speech = np.fromfile(args.speech, dtype="<i2").astype(np.int16)
    samples = np.resize(speech, int(args.seconds * g729.SAMPLE_RATE))
    ratios = []
    for round_ in range(args.rounds):
        one, two = one_thread(samples, args.dtx), two_threads(samples, args.dtx)
        ratios.append(two / one)
        print(f"round {round_ + 1}: one thread twice {one:.3f} s, two threads at once {two:.3f} s, "
              f"ratio {two / one:.3f}")
    print(f"median ratio two threads / one thread doing the same work: {statistics.median(ratios):.3f} "
          f"(0.5 = two cores fully used, 1.0 = serialised); {2 * args.seconds:.0f} s of audio per round, "
          f"g729 {g729.__version__}")


if __name__ == "__main__":
    main()
