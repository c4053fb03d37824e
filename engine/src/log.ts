// Every engine line is copied into the shell's log: keep lines short and never put request bodies, keys,
// passwords or passphrases in them.
export function log(message: string): void {
  process.stderr.write(`${message.replace(/[\r\n]+/g, ' ')}\n`);
}
