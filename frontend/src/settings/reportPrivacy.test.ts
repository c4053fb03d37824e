import { describe, expect, it } from 'vitest';
import { assetName, scrubMessage, scrubReport, type ReportEvent } from './reportPrivacy';

describe('what an error report may carry', () => {
  const sample: ReportEvent = {
    event_id: 'a1b2c3',
    timestamp: 1797420000,
    platform: 'javascript',
    level: 'error',
    release: 'tessarind@0.6.0',
    environment: 'production',
    sdk: { name: 'sentry.javascript.browser', version: '10.78.0', integrations: ['Breadcrumbs'] } as ReportEvent['sdk'],
    exception: {
      values: [
        {
          type: 'TypeError',
          value: 'Cannot read properties of undefined (reading \'title\') at http://127.0.0.1:41234/api/nodes/5f0c-node',
          mechanism: { type: 'onerror', handled: false },
          stacktrace: {
            frames: [
              {
                filename: 'tessarind://localhost/assets/index-3f2a9b.js?v=1',
                abs_path: 'tessarind://localhost/assets/index-3f2a9b.js',
                function: 'renderNode',
                lineno: 12,
                colno: 345,
                in_app: true,
                context_line: 'const secret = "Indagine sul porto";',
                vars: { title: 'Indagine sul porto' },
              } as never,
            ],
          },
        },
      ],
    },
    breadcrumbs: [{ category: 'fetch', data: { url: 'http://127.0.0.1:41234/api/maps/m-1' } }],
    request: { url: 'tessarind://localhost/index.html', headers: { 'User-Agent': 'WebKit' } },
    user: { id: 'u1', ip_address: '{{auto}}' },
    tags: { map: 'Indagine sul porto' },
    extra: { note: 'Indagine sul porto' },
    contexts: { browser: { name: 'Chrome' } },
  };

  it('keeps the exception type, scrubbed message and stack, the level and the release; drops everything else', () => {
    const kept = scrubReport(sample)!;
    expect(kept).toEqual({
      event_id: 'a1b2c3',
      timestamp: 1797420000,
      platform: 'javascript',
      level: 'error',
      release: 'tessarind@0.6.0',
      sdk: { name: 'sentry.javascript.browser', version: '10.78.0' },
      exception: {
        values: [
          {
            type: 'TypeError',
            value: "Cannot read properties of undefined (reading 'title') at <url>",
            mechanism: { type: 'onerror', handled: false },
            stacktrace: { frames: [{ filename: 'index-3f2a9b.js', function: 'renderNode', lineno: 12, colno: 345, in_app: true }] },
          },
        ],
      },
    });
    expect(JSON.stringify(kept)).not.toMatch(/Indagine|127\.0\.0\.1|api\/|User-Agent/);
  });

  it('sends nothing for an event without an exception', () => {
    expect(scrubReport({ message: 'Indagine sul porto', level: 'info' })).toBeNull();
    expect(scrubReport({ exception: { values: [] } })).toBeNull();
  });

  it.each([
    ['Unexpected token \'I\', "Indagine sul porto" is not valid JSON', 'Unexpected token \'I\', "…" is not valid JSON'],
    ['Failed to fetch', 'Failed to fetch'],
    ['load failed for https://errors.tessarind.test/api/1/envelope/?sentry_key=abc', 'load failed for <url>'],
    ['x'.repeat(400), 'x'.repeat(300) + '…'],
  ])('message %#: quoted text and addresses are removed', (message, expected) => {
    expect(scrubMessage(message)).toBe(expected);
  });

  it.each([
    ['http://127.0.0.1:5173/assets/index-abc.js', 'index-abc.js'],
    ['tessarind://localhost/assets/browser-9f.js#frag', 'browser-9f.js'],
    ['<anonymous>', '<anonymous>'],
    ['', '<anonymous>'],
  ])('a script address %j becomes %j', (filename, expected) => {
    expect(assetName(filename)).toBe(expected);
  });
});
