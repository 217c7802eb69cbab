#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the Vardentil developers
# MIT License (see LICENSE at the top of the Vardentil source tree)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vardentil
short_description: List or remove the lock files that Paradox and the BDE leave behind
description:
  - Runs C(vardentil-cli) on the managed host to list the Paradox lock files below one or more
    directories (C(PARADOX.LCK), C(PDOXUSRS.LCK), C(PARADOX.NET), C(PDOXUSRS.NET), C($PALMEM$)),
    or to remove those that may be removed.
  - Every lock file found is returned in C(rows), with its state. A lock file that a process
    holds open, a directory lock and a lock file that could not be read are never removed; with
    I(state=absent) they are returned in C(kept), and the files removed in C(removed).
  - Reads the program's JSON (version 2).
version_added: "1.0.0"
author:
  - The Vardentil developers
options:
  path:
    description:
      - The directories to search. Each is listed in turn.
      - Each is passed to C(vardentil-cli) as written, after Ansible's own templating; a C($) or
        C(~) in it is part of the name, never expanded.
    type: list
    elements: str
    required: true
  state:
    description:
      - C(listed) only lists the lock files and never changes anything.
      - C(absent) removes every lock file that may be removed (nobody holds it, it is no
        directory lock and it could be read). The task is changed only when a file was removed.
    type: str
    choices: [listed, absent]
    default: listed
  older_than:
    description:
      - Only lock files not modified within this duration, for example C(30m), C(2h) or C(1d).
    type: str
  holders:
    description:
      - Also ask which SMB client holds each file open (runs smbstatus; needs root to see them).
    type: bool
    default: false
  executable:
    description:
      - The C(vardentil-cli) program to run, if it is not on the PATH.
    type: path
notes:
  - Supports check mode. With I(state=absent) in check mode, the program runs with
    C(--dry-run), so nothing is removed, and C(changed) says whether something would be.
  - An incomplete listing (a directory that could not be read) fails the task and returns
    what was found in C(rows) and the unreadable directories in C(errors).
requirements:
  - vardentil-cli 1.0 or later on the managed host (package C(vardentil-cli))
"""

EXAMPLES = r"""
- name: Remove stale Paradox lock files nobody touched for an hour
  local.vardentil.vardentil:
    path: /srv/paradox
    state: absent
    older_than: 1h
  become: true

- name: See which lock files exist and who holds them
  local.vardentil.vardentil:
    path:
      - /srv/paradox
      - /srv/accounts
    holders: true
  become: true
  register: locks

- name: Say which lock files a client still holds
  ansible.builtin.debug:
    msg: "{{ locks.rows | selectattr('state', 'equalto', 'in-use') | map(attribute='file') | list }}"
"""

RETURN = r"""
rows:
  description: Every lock file found, as the program's JSON version 2 gives them, with the state
    it ended in (found, in-use, dirlock, unread, removed, failed).
  returned: always
  type: list
  elements: dict
  sample:
    - state: in-use
      mark: 5
      file: /srv/paradox/PARADOX.LCK
      name: PARADOX.LCK
      netFilePath: null
      directoryLock: false
      modified: "2026-12-16T13:27:22+01:00"
      reason: in use by smbd[2896] for 192.168.1.20 (bob)
      heldBy: null
summary:
  description: How many rows ended in each state.
  returned: always
  type: dict
  sample: {"found": 0, "in-use": 1, "dirlock": 0, "unread": 0, "removed": 3, "failed": 0}
removed:
  description: The files removed (in check mode, those that would be removed).
  returned: when state is absent
  type: list
  elements: str
  sample: ["/srv/paradox/DATA/PARADOX.LCK"]
kept:
  description: The files that the removal left in place, each with its state and reason (in
    use, a directory lock, unread, or its removal failed). In check mode, those that would stay.
  returned: when state is absent
  type: list
  elements: dict
  sample:
    - file: /srv/paradox/DATA/PDOXUSRS.LCK
      state: dirlock
      reason: null
complete:
  description: Whether every directory below the given paths could be read.
  returned: always
  type: bool
errors:
  description: The directories that could not be read, with the reason.
  returned: always
  type: list
  elements: dict
exit_status:
  description: The exit status of vardentil-cli (0 all done, 1 some files kept, 2 usage error,
    3 incomplete listing or output error). Not named rc, since Ansible takes any rc other than
    0 for a failure, and 1 (files kept because a client holds them) is none.
  returned: always
  type: int
cmd:
  description: The command that was run.
  returned: always
  type: list
  elements: str
"""

import json

from ansible.module_utils.basic import AnsibleModule

# The states of a row that removal tries: one that was found free, one whose try failed before.
# In a dry run they are the rows that would be removed.
WOULD_REMOVE = ("found",)


def run_module():
    module = AnsibleModule(
        argument_spec=dict(
            # "str", not "path": the module's "path" type would expand $VAR and ~ on the host.
            path=dict(type="list", elements="str", required=True),
            state=dict(type="str", choices=["listed", "absent"], default="listed"),
            older_than=dict(type="str"),
            holders=dict(type="bool", default=False),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    if not params["path"]:
        module.fail_json(msg="path names no directory")
    program = params["executable"] or module.get_bin_path("vardentil-cli", required=True)

    removing = params["state"] == "absent"
    dry_run = removing and module.check_mode
    cmd = [program, "remove" if removing else "list", "--json"]
    if removing:
        cmd += ["--all", "--yes"]
        if dry_run:
            cmd.append("--dry-run")
    if params["older_than"]:
        cmd += ["--older-than", params["older_than"]]
    if params["holders"]:
        cmd.append("--holders")
    # "--" so that a directory named like an option stays a directory.
    cmd.append("--")
    cmd += params["path"]

    # run_command expands ~ and $VAR in each argument unless told not to.
    rc, out, err = module.run_command(cmd, environ_update={"LC_ALL": "C.UTF-8"}, expand_user_and_vars=False)
    result = dict(changed=False, exit_status=rc, cmd=cmd, rows=[], summary={}, complete=False,
                  errors=[], stderr=err)
    if removing:
        result.update(removed=[], kept=[])
    if rc == 2:
        module.fail_json(msg=err.strip() or "vardentil-cli: usage error", **result)
    try:
        report = json.loads(out)
    except ValueError as e:
        module.fail_json(msg="vardentil-cli printed no JSON (exit %d): %s %s"
                         % (rc, err.strip(), e), **result)
    if not isinstance(report, dict) or report.get("version") != 2:
        module.fail_json(msg="vardentil-cli printed JSON of another version than 2: update"
                         " vardentil-cli or this module", **result)

    rows = report.get("rows", [])
    result.update(rows=rows, summary=report.get("summary", {}),
                  complete=bool(report.get("complete")), errors=report.get("errors", []))
    # A listing keeps and removes nothing: its rows are all it returns.
    if removing:
        removed_state = WOULD_REMOVE if dry_run else ("removed",)
        result["removed"] = [r["file"] for r in rows if r.get("state") in removed_state
                             and not (r.get("reason") or "").startswith("already removed")]
        result["kept"] = [dict(file=r["file"], state=r.get("state"), reason=r.get("reason"))
                          for r in rows if r.get("state") not in ("removed",) + removed_state]
        result["changed"] = bool(result["removed"])

    if not result["complete"] or rc == 3:
        msg = err.strip() or "vardentil-cli: the listing is incomplete"
        module.fail_json(msg=msg, **result)
    if rc not in (0, 1):
        module.fail_json(msg="vardentil-cli exited with %d: %s" % (rc, err.strip()), **result)
    for row in rows:
        if row.get("state") == "failed":
            module.warn("not removed: %s: %s" % (row["file"], row.get("reason")))
    module.exit_json(**result)


def main():
    run_module()


if __name__ == "__main__":
    main()
