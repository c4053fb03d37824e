import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from 'vitest/config';
import { sharedResolve } from './sharedResolve';

// Each target is a project of its own, so that a file's Chromium and window scenarios are run by different
// workers side by side rather than one after the other. Only files written for both targets have window
// scenarios; the others run once, in the Chromium project. TESSARIND_E2E_TARGETS still picks the targets
// (e2e/targets.ts checks the names).
const wanted = (process.env.TESSARIND_E2E_TARGETS ?? '').split(',').map((t) => t.trim()).filter((t) => t !== '');
const runs = (target: string) => wanted.length === 0 || wanted.includes(target);
const e2eDir = join(import.meta.dirname, 'e2e');
const onBothTargets = readdirSync(e2eDir)
  .filter((f) => f.endsWith('.e2e.ts') && readFileSync(join(e2eDir, f), 'utf8').includes('describeOnTargets('))
  .map((f) => `e2e/${f}`);
const projects = [
  ...(runs('chromium') ? [{ extends: true as const, test: { name: 'chromium', include: ['e2e/**/*.e2e.ts'], env: { TESSARIND_E2E_TARGETS: 'chromium' } } }] : []),
  // A file written for both targets may still hold Chromium-only blocks of its own: the name pattern keeps the
  // window project to the scenarios named for it, so those blocks do not run a second time.
  ...(runs('window')
    ? [{ extends: true as const, test: { name: 'window', include: onBothTargets, testNamePattern: /\[window\]/, env: { TESSARIND_E2E_TARGETS: 'window' } } }]
    : []),
];

// Browser suites: each file starts its own engine, static server and Chromium through the shared fixture.
export default defineConfig({
  resolve: sharedResolve,
  test: {
    // A project extending this config adds its own list to this one: set here, it would give the window
    // project every file, and run the Chromium-only ones a second time. An unknown target name selects no
    // project: the run of every file then reports it (e2e/targets.ts).
    ...(projects.length > 0 ? { projects } : { include: ['e2e/**/*.e2e.ts'] }),
    // After the usual report: scenario time per target, and the scenarios that needed a second run.
    reporters: ['default', './e2e/targetSummary.ts'],
    environment: 'node',
    // A guard against a hung scenario, not a speed goal: the longest ones click through the canvas dozens of
    // times while the other workers and the window target share the machine.
    testTimeout: 300_000,
    hookTimeout: 120_000,
    // A poll waits for the page or the engine to catch up, as long as a browser action would (30 s):
    // the runner's own default of one second is shorter than a step takes on a loaded machine.
    expect: { poll: { timeout: 30_000 } },
    // One more run for a scenario that failed: a stall of the shared test machine (a page load or click
    // past its deadline) should not fail the build; a scenario that fails twice still does.
    retry: 1,
    fileParallelism: true,
    // Each worker drives a browser or the shell's window, which keep a core busy of their own: no more
    // workers than cores, so a scenario's steps are not starved past their deadlines.
    maxWorkers: Math.min(3, Math.max(1, availableParallelism())),
    minWorkers: 1,
  },
});
