// Loopback fronts for a storage peer that inject faults a real server only shows under load or by accident:
// a request held or refused, an answer trickled, a transfer passed at a low steady rate. Each request goes to
// `fault(request, reply, pass)`, which either answers it itself or calls pass() to forward it to the peer.
import http from 'node:http';
import { Transform } from 'node:stream';

/**
 * @param {string} upstreamUrl the peer's address
 * @param {(request: http.IncomingMessage, reply: http.ServerResponse, pass: (options?: PassOptions) => void) => void} [fault]
 *
 * @typedef {{ upload?: Transform, answer?: (answer: http.IncomingMessage, reply: http.ServerResponse) => void }} PassOptions
 *   upload: what the request's body goes through on its way to the peer; answer: sends the peer's answer on.
 */
export async function startFront(upstreamUrl, fault = (_request, _reply, pass) => pass()) {
  const upstream = new URL(upstreamUrl);
  const seen = [];
  const server = http.createServer((request, reply) => {
    seen.push({ method: request.method, url: request.url, headers: request.headers });
    const pass = (options = {}) => {
      const inner = http.request(
        { host: upstream.hostname, port: upstream.port, method: request.method, path: request.url, headers: request.headers },
        (answer) => {
          if (options.answer) return options.answer(answer, reply);
          reply.writeHead(answer.statusCode, answer.headers);
          answer.pipe(reply);
        },
      );
      inner.on('error', () => reply.destroy());
      reply.once('close', () => inner.destroy());
      (options.upload ? request.pipe(options.upload) : request).pipe(inner);
    };
    fault(request, reply, pass);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    endpoint: `http://127.0.0.1:${port}`,
    seen,
    async stop() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

/** Bytes passed on at a steady rate: `bytes` every `everyMs`. */
export function paced(bytes, everyMs) {
  return new Transform({
    transform(chunk, _encoding, done) {
      const pieces = [];
      for (let at = 0; at < chunk.length; at += bytes) pieces.push(chunk.subarray(at, at + bytes));
      const next = () => {
        const piece = pieces.shift();
        if (!piece) return done();
        this.push(piece);
        setTimeout(next, everyMs);
      };
      next();
    },
  });
}

/** An answer's headers, then one byte every `everyMs`: it moves, never stops, and never ends. */
export function trickle(everyMs) {
  return (answer, reply) => {
    answer.resume();
    const headers = { ...answer.headers };
    delete headers['content-length'];
    reply.writeHead(answer.statusCode, headers);
    const timer = setInterval(() => reply.write(Buffer.from('<')), everyMs);
    reply.once('close', () => clearInterval(timer));
  };
}

/** Answers a request with `status` and a small body, reading what it sent. */
export function answerWith(request, reply, status, body = '', type = 'application/xml') {
  request.resume();
  reply.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(body) });
  reply.end(body);
}

/** An S3 error answer's body. */
export const s3Error = (code, extra = '') => `<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>refused</Message>${extra}</Error>`;
