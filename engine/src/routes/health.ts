import type { RoutePlugin } from './context';

// The shell waits for this before it shows the window: it answers as soon as the engine listens.
export const healthRoutes: RoutePlugin = async (app) => {
  app.get('', async () => ({ ok: true }));
};
