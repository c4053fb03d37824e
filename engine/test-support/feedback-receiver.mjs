// A stand-in for the feedback destination on loopback: it records every body it gets and answers as told
// ("ok" 200, "fail" 500, "redirect" 302 elsewhere, "hang" never, "hold" 200 once released), and can be
// stopped and started again on the same port. Used by the engine's suite, the browser scenarios and the benchmarks.
//
//   const receiver = await startFeedbackReceiver();
//   receiver.mode = 'fail';
//   ... receiver.bodies ...
//   await receiver.close();
import http from 'node:http';

export async function startFeedbackReceiver(options = {}) {
  const bodies = [];
  const hanging = new Set();
  const held = [];
  let server = null;
  let port = options.port ?? 0;

  const handler = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let body;
      try {
        body = JSON.parse(text);
      } catch {
        body = text;
      }
      const record = { at: Date.now(), mode: receiver.mode, contentType: req.headers['content-type'], body };
      bodies.push(record);
      if (receiver.mode === 'hold') {
        held.push({ record, res });
        return;
      }
      if (receiver.mode === 'hang') {
        hanging.add(res);
        return;
      }
      if (receiver.mode === 'fail') {
        res.writeHead(500, { 'content-type': 'application/json' }).end('{"error":"down for maintenance"}');
      } else if (receiver.mode === 'redirect') {
        res.writeHead(302, { location: `http://127.0.0.1:${port}/elsewhere` }).end();
      } else {
        res.writeHead(200, { 'content-type': 'application/json' }).end('{"ok":true}');
      }
    });
  };

  const listen = () =>
    new Promise((resolve, reject) => {
      server = http.createServer(handler);
      server.on('error', reject);
      server.listen(port, '127.0.0.1', () => {
        port = server.address().port;
        resolve();
      });
    });

  const receiver = {
    mode: options.mode ?? 'ok',
    bodies,
    get port() {
      return port;
    },
    get url() {
      return `http://127.0.0.1:${port}/feedback`;
    },
    /** The bodies that were answered 2xx, i.e. delivered. */
    delivered() {
      return bodies.filter((b) => b.mode === 'ok').map((b) => b.body);
    },
    /** Answers every held request 200, as delivered. */
    release() {
      for (const { record, res } of held.splice(0)) {
        record.mode = 'ok';
        res.writeHead(200, { 'content-type': 'application/json' }).end('{"ok":true}');
      }
    },
    /** Stops listening (connections refused) until start(). */
    async stop() {
      if (!server) return;
      for (const res of hanging) res.destroy();
      hanging.clear();
      for (const { res } of held.splice(0)) res.destroy();
      const s = server;
      server = null;
      s.closeAllConnections();
      await new Promise((resolve) => s.close(() => resolve()));
    },
    async start() {
      if (!server) await listen();
    },
    close() {
      return receiver.stop();
    },
  };
  await listen();
  return receiver;
}
