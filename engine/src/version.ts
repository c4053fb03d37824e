/** The application version this engine ships with; must agree with the page's and the shell's. */
export const appVersion = '0.6.0';
