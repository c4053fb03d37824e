// Imports write from their own thread over their own connection. While one holds SQLite's write lock, a
// write on the engine's connection would wait inside SQLite and stop the event loop (health probes
// included) for as long as the import commits; so the engine's writes wait their turn here instead, and
// imports write one after another.

let waiting = 0;
let last: Promise<void> = Promise.resolve();

/** Runs `write` once every import write queued before it has finished. */
export function importWriteTurn<T>(write: () => Promise<T>): Promise<T> {
  waiting++;
  const result = last.then(write);
  last = result.then(
    () => void waiting--,
    () => void waiting--,
  );
  return result;
}

/** Settles once no import is writing or queued to write. */
export async function importWritesDone(): Promise<void> {
  while (waiting > 0) await last;
}
