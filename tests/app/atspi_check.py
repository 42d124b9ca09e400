#!/usr/bin/env python3
"""Reads furrowkin's windows the way a screen reader does, through AT-SPI, and checks
that the settings window is a dialog whose three fields are named by their captions, and
that the pet is named by its earnings label, which follows the label.

usage: atspi_check.py SECONDS   (how long to wait for the program and for a new label)
"""
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TITLE = "薪资与时间设置"
FIELDS = ["日薪（元）", "上班时间（HH:mm）", "下班时间（HH:mm）"]
EARNINGS = re.compile(r"^已赚 \d+\.\d\d rmb$")

deadline = time.monotonic() + float(sys.argv[1] if len(sys.argv) > 1 else 30)
failures = []


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "furrowkin":
            return app
    return None


def find(predicate):
    app = application()
    if app is None:
        return None
    for node in walk(app):
        try:
            if predicate(node):
                return node
        except gi.repository.GLib.Error:
            continue
    return None


def eventually(predicate, what):
    while True:
        found = find(predicate)
        if found is not None:
            return found
        if time.monotonic() > deadline:
            failures.append("not found: " + what)
            return None
        time.sleep(0.2)


window = eventually(lambda n: n.get_name() == TITLE and n.get_role() != Atspi.Role.TEXT,
                    "the settings window")
if window is not None:
    role = window.get_role()
    if role not in (Atspi.Role.DIALOG, Atspi.Role.FRAME, Atspi.Role.WINDOW):
        failures.append("the settings window's role is %s" % window.get_role_name())
    for caption in FIELDS:
        field = None
        for node in walk(window):
            if node.get_role() in (Atspi.Role.ENTRY, Atspi.Role.TEXT) and node.get_name() == caption:
                field = node
        if field is None:
            names = [n.get_name() for n in walk(window)
                     if n.get_role() in (Atspi.Role.ENTRY, Atspi.Role.TEXT)]
            failures.append("no field named %r (the fields are named %r)" % (caption, names))
            continue
        labels = [target.get_name()
                  for relation in field.get_relation_set()
                  if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY
                  for target in (relation.get_target(i) for i in range(relation.get_n_targets()))]
        if caption not in labels:
            failures.append("the field %r is labelled by %r, not by its caption" % (caption, labels))

pet = eventually(lambda n: EARNINGS.match(n.get_name() or "") is not None,
                 "the pet named by its earnings")
if pet is not None:
    first = pet.get_name()
    print("pet:", first, "(%s)" % pet.get_role_name())
    holder = pet.get_parent()
    while holder is not None and holder.get_role() not in (Atspi.Role.WINDOW, Atspi.Role.FRAME,
                                                           Atspi.Role.APPLICATION):
        if holder.get_role() == Atspi.Role.FILLER:
            failures.append("the pet's window is announced as a filler")
            break
        holder = holder.get_parent()
    if holder is None or holder.get_role() == Atspi.Role.APPLICATION:
        failures.append("the pet is in no window")
    elif holder.get_name() != "furrowkin":
        failures.append("the pet's window is named %r" % holder.get_name())
    # The label grows through the seeded all-day working time: the name follows it.
    changed = eventually(lambda n: EARNINGS.match(n.get_name() or "") is not None
                         and n.get_name() != first, "the pet's name following its label")
    if changed is not None:
        print("pet later:", changed.get_name())

for failure in failures:
    print("atspi_check:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
