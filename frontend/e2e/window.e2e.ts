import { afterAll, beforeAll, expect, it } from 'vitest';
import { describeOnTargets, itExcept, tid } from './targets';

interface Answered {
  __answer?: boolean;
}

describeOnTargets('page and window', (target) => {
  beforeAll(() => target.start());
  afterAll(() => target.stop());

  it('a confirm raised by the page waits for the native answer, yes and no', async () => {
    const app = await target.open();
    await app.waitFor(tid('home-page'));
    for (const accept of [true, false]) {
      const message = await app.answerDialog(accept, () =>
        app.evaluate(() => {
          setTimeout(() => {
            (window as Answered).__answer = window.confirm('Eliminare la mappa?');
          }, 0);
        }),
      );
      expect(message).toBe('Eliminare la mappa?');
      await expect.poll(() => app.evaluate(() => (window as Answered).__answer ?? null)).toBe(accept);
      await app.evaluate(() => {
        delete (window as Answered).__answer;
      });
    }
  });

  itExcept(target, 'chromium', "only the shell serves the page from its own scheme and starts the engine for it")(
    "the page from the shell's scheme reaches the shell's engine, which admits that origin and no browser's",
    async () => {
      const app = await target.open();
      expect(await app.evaluate(() => location.origin)).toBe('tessarind://localhost');
      expect(new URL(app.engineUrl).hostname).toBe('127.0.0.1');

      // The page's own request carries its origin and is answered.
      const fromPage = await app.evaluate(async (base) => {
        const reply = await fetch(base + '/api/maps');
        return { status: reply.status, maps: ((await reply.json()) as { maps: unknown[] }).maps.length };
      }, app.engineUrl);
      expect(fromPage.status).toBe(200);
      await app.click(tid('nav-maps'));
      await app.waitFor('[data-testid^="map-card-"]');
      expect(await app.count('[data-testid^="map-card-"]')).toBe(fromPage.maps);

      // The shell's engine runs for production: the shell's origin gets the CORS answer, and an origin the
      // browser suites use (a development origin) is refused, as in every normal start.
      const asShell = await fetch(app.engineUrl + '/api/maps', { headers: { origin: 'tessarind://localhost' } });
      expect(asShell.status).toBe(200);
      expect(asShell.headers.get('access-control-allow-origin')).toBe('tessarind://localhost');
      const asBrowser = await fetch(app.engineUrl + '/api/maps', { headers: { origin: 'http://127.0.0.1:5173' } });
      expect(asBrowser.status).toBe(403);
      expect(((await asBrowser.json()) as { error: { code: string } }).error.code).toBe('FORBIDDEN_ORIGIN');
    },
  );
});
