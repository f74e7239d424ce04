#!/usr/bin/env python3
"""The single-instance guard in Windows processes under Wine: named mutexes, the session's pipe, abandoned locks.

    with-wine test_guard.py WINDOWS_BUILD_DIR"""
import os
import shutil
import sys
import tempfile
import unittest

from winetest import WineProgram, windows_path

BUILD = None


def probe(*args):
    return WineProgram(os.path.join(BUILD, "test-programs", "guardprobe.exe"), *args,
                       dll_dirs=[os.path.join(BUILD, "bin")])


class LockedFileRules(unittest.TestCase):
    """One process holds a lock on a file, a second asks for one: the read/write rules across processes."""

    # (case, holder's lock, how the holder ends, second's lock, second's mode, second's report)
    ROWS = [
        ("readers share", "read", "release", "read", "try", "locked"),
        ("a reader keeps a writer out", "read", "release", "write", "try", "refused contended"),
        ("a writer keeps a reader out", "write", "release", "read", "try", "refused contended"),
        ("a writer keeps a writer out", "write", "release", "write", "try", "refused contended"),
        ("a killed writer's lock is abandoned and taken", "write", "kill", "write", "try", "locked"),
        ("a killed reader's lock is abandoned and taken", "read", "kill", "write", "try", "locked"),
    ]

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="oru-guard-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_rules(self):
        for index, (case, held, end, asked, how, expected) in enumerate(self.ROWS):
            with self.subTest(case):
                path = windows_path(os.path.join(self.folder, "lock%d" % index))
                holder = probe("lock", path, held, "try")
                self.assertEqual(holder.line(), "locked")
                if end == "kill":
                    holder.kill()
                second = probe("lock", path, asked, how)
                self.assertEqual(second.line(), expected)
                second.finish()
                if end == "release":
                    holder.tell("release")
                    self.assertEqual(holder.line(), "unlocked")
                holder.finish()

    def test_blocking_writer_waits_until_the_reader_leaves(self):
        path = windows_path(os.path.join(self.folder, "blocking"))
        reader = probe("lock", path, "read", "try")
        self.assertEqual(reader.line(), "locked")
        writer = probe("lock", path, "write", "block")
        # Once the writer waits, it holds the way in: a new reader is refused. Until the writer has started,
        # readers still get in and leave again.
        for _ in range(60):
            third = probe("lock", path, "read", "try")
            answer = third.line()
            if answer == "locked":
                third.tell("release")
                self.assertEqual(third.line(), "unlocked")
            third.finish()
            if answer == "refused contended":
                break
        self.assertEqual(answer, "refused contended")
        self.assertFalse(writer.has_reported())
        reader.tell("release")
        self.assertEqual(reader.line(), "unlocked")
        self.assertEqual(writer.line(), "locked")
        writer.tell("release")
        self.assertEqual(writer.line(), "unlocked")
        reader.finish()
        writer.finish()


class Peers(unittest.TestCase):
    """Whole application instances: the second finds the first through the mutexes and talks to it on its pipe."""

    def test_second_start_finds_the_first_and_messages_arrive(self):
        first = probe("peer", "local_trans_oruManager_id")
        self.assertEqual(first.line(), "first")
        second = probe("peer", "local_trans_oruManager_id")
        self.assertEqual(second.line(), "running")
        second.finish()
        # ids that differ only in a dropped character still have guards of their own
        other = probe("peer", "local_trans_oruManager_id2")
        self.assertEqual(other.line(), "first")
        other_sender = probe("send", "local_trans_oruManager_id2", "quit")
        self.assertEqual(other_sender.line(), "sent")
        self.assertEqual(other.line(), "received quit")
        for message in ["hello", ""]:
            sender = probe("send", "local_trans_oruManager_id", message)
            self.assertEqual(sender.line(), "sent")
            self.assertEqual(first.line(), "received " + message)
            sender.finish()
        quitter = probe("send", "local_trans_oruManager_id", "quit")
        self.assertEqual(quitter.line(), "sent")
        self.assertEqual(first.line(), "received quit")
        self.assertIsNone(first.line())
        for program in (first, other, other_sender, quitter):
            program.finish()

    def test_the_first_instance_sends_nothing(self):
        alone = probe("send", "guard-alone", "hello")
        self.assertEqual(alone.line(), "not sent")
        alone.finish()

    def test_a_killed_first_instance_leaves_the_guard_free(self):
        first = probe("peer", "guard-killed")
        self.assertEqual(first.line(), "first")
        first.kill()
        next_start = probe("peer", "guard-killed")
        self.assertEqual(next_start.line(), "first")
        sender = probe("send", "guard-killed", "quit")
        self.assertEqual(sender.line(), "sent")
        self.assertEqual(next_start.line(), "received quit")
        sender.finish()
        next_start.finish()


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
