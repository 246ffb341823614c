#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause
# Fails when the targets of the tree, or its folders, depend on each other in a loop.
#
#   .ci/check-layers.sh [SOURCE_DIR]
#
# Configures the tree once into a scratch folder, asking CMake for its target graph
# (--graphviz) and its code model (the file API, which names each target's folder). A
# folder is a top-level folder of the tree, with everything below it (its tests, its
# programs). Every link and build-order dependency between targets of two folders is an
# edge between the folders. Prints the edges of both graphs, then
# every loop, and exits 1 when there is one.
set -eu

source_dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

mkdir -p "$scratch/build/.cmake/api/v1/query"
: >"$scratch/build/.cmake/api/v1/query/codemodel-v2"
if ! cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON -DBUILD_SCREENSHOTS=ON \
    --graphviz="$scratch/graph/targets.dot" >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "check-layers: configuring $source_dir failed" >&2
    exit 2
fi

python3 - "$scratch/graph/targets.dot" "$scratch/build/.cmake/api/v1/reply" <<'EOF'
import glob
import json
import os
import re
import sys

dot_path, reply_dir = sys.argv[1], sys.argv[2]

# The target graph, as CMake draws it: only link dependencies.
labels = {}
target_edges = set()
with open(dot_path) as dot:
    for line in dot:
        node = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"', line)
        if node:
            labels[node.group(1)] = node.group(2)
            continue
        edge = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
        if edge:
            target_edges.add((edge.group(1), edge.group(2)))
target_edges = {(labels[a], labels[b]) for a, b in target_edges}

# The folder of every target, and its link and build-order dependencies.
index = json.load(open(max(glob.glob(os.path.join(reply_dir, 'index-*.json')))))
codemodel = next(o for o in index['objects'] if o['kind'] == 'codemodel')
model = json.load(open(os.path.join(reply_dir, codemodel['jsonFile'])))
folder_of = {}
depends = {}
for configuration in model['configurations'][:1]:
    for entry in configuration['targets']:
        target = json.load(open(os.path.join(reply_dir, entry['jsonFile'])))
        folder = target['paths']['source']
        folder_of[target['id']] = (folder.split('/')[0] or '.', target['name'])
        depends[target['id']] = [d['id'] for d in target.get('dependencies', [])]

folder_edges = set()
for target, deps in depends.items():
    folder, _ = folder_of[target]
    for dep in deps:
        other, _ = folder_of[dep]
        if other != folder:
            folder_edges.add((folder, other))


def cycles(edges):
    """Every strongly connected group of more than one node, or with a loop of its own."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    order, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(node):
        order[node] = low[node] = len(order)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in order:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], order[nxt])
        if low[node] == order[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1 or node in graph[node]:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in order:
            visit(node)
    return groups


def report(title, edges):
    print(title)
    for a, b in sorted(edges):
        print('  %s -> %s' % (a, b))
    found = cycles(edges)
    for group in found:
        inside = sorted((a, b) for a, b in edges if a in group and b in group)
        print('LOOP among %s:' % ', '.join(group))
        for a, b in inside:
            print('    %s -> %s' % (a, b))
    return found


bad = report('Folders (with the edges between them):', folder_edges)
internal = {(a, b) for a, b in target_edges if '::' not in a and '::' not in b}
bad += report('Targets of the tree (links, from cmake --graphviz):', internal)
if bad:
    print('check-layers: %d loop(s)' % len(bad))
    sys.exit(1)
print('check-layers: no loop')
EOF
