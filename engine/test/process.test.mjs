import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ENGINE_SCRIPT, shellEnvironment, startEngine } from '../test-support/start-engine.mjs';

/** The shell's own probe: raw HTTP/1.0 with one Host header, at most 256 bytes read. */
function rawProbe(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = '';
    socket.setTimeout(2000, () => reject(new Error('probe timed out')));
    socket.on('connect', () => socket.write(`GET /healthz HTTP/1.0\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
    socket.on('data', (chunk) => (data += chunk));
    socket.on('end', () => resolve(data.slice(0, 256)));
    socket.on('error', reject);
  });
}

test('starts from any working directory, answers the shell probe and keeps its folders private', async () => {
  const engine = await startEngine();
  try {
    const head = await rawProbe(engine.port);
    assert.match(head, /^HTTP\/1\.[01] 200/);
    assert.equal(fs.statSync(path.join(engine.dataDir, 'db')).mode & 0o777, 0o700);
    assert.ok(fs.existsSync(path.join(engine.dataDir, 'db', 'tessarind.db')));
    assert.ok(engine.logs.some((l) => l.includes('listening')));
  } finally {
    await engine.stop();
  }
});

test('a taken port is reported in one line and the process exits non-zero', async () => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
  const port = blocker.address().port;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-port-'));
  try {
    const child = spawn(process.execPath, [ENGINE_SCRIPT], {
      cwd: os.tmpdir(),
      env: { ...process.env, ...shellEnvironment(dataDir, port) },
    });
    let output = '';
    child.stdout.on('data', (c) => (output += c));
    child.stderr.on('data', (c) => (output += c));
    const code = await new Promise((r) => child.on('exit', (c) => r(c)));
    assert.notEqual(code, 0);
    const lines = output.trim().split('\n');
    assert.equal(lines.length, 1, output);
    assert.match(lines[0], new RegExp(`port ${port}.*already in use`));
  } finally {
    blocker.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('a missing database setting stops the engine with a clear line', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-env-'));
  try {
    const env = { ...process.env, ...shellEnvironment(dataDir, 1) };
    delete env.SQLITE_PATH;
    const child = spawn(process.execPath, [ENGINE_SCRIPT], { cwd: os.tmpdir(), env });
    let output = '';
    child.stderr.on('data', (c) => (output += c));
    const code = await new Promise((r) => child.on('exit', (c) => r(c)));
    assert.notEqual(code, 0);
    assert.match(output, /SQLITE_PATH/);
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('stops on its own once the shell that started it is gone, but not while the shell lives', async () => {
  const engine = await startEngine({ dataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-orphan-')) });
  try {
    const exited = new Promise((r) => engine.process.on('exit', (code, signal) => r({ code, signal })));
    // The shell holds our standard input open for its whole life; a quiet pipe must not stop us.
    await new Promise((r) => setTimeout(r, 300));
    assert.match(await rawProbe(engine.port), /^HTTP\/1\.[01] 200/);
    engine.process.stdin.end();
    assert.deepEqual(await exited, { code: 0, signal: null });
    assert.ok(engine.logs.some((l) => l.includes('the shell that started it is gone')), engine.logs.join('\n'));
  } finally {
    await engine.kill();
    fs.rmSync(engine.dataDir, { recursive: true, force: true });
  }
});
