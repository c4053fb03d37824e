import fs from 'node:fs';

/**
 * The shell keeps a pipe open on our standard input for as long as it lives and never writes to it. When
 * the shell ends without stopping us (a crash, a lost display), the pipe reaches its end: call `onGone`,
 * so that no engine stays behind holding the database. Input that is neither a pipe nor a socket (a terminal, /dev/null)
 * says nothing about the shell and is left alone.
 */
export function whenShellGoes(onGone: () => void): void {
  let isPipe = false;
  try {
    const input = fs.fstatSync(0);
    isPipe = input.isFIFO() || input.isSocket();
  } catch {
    return;
  }
  if (!isPipe) return;
  let called = false;
  const gone = () => {
    if (called) return;
    called = true;
    onGone();
  };
  process.stdin.on('end', gone);
  process.stdin.on('error', gone);
  process.stdin.resume();
}
