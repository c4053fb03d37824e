/** Shown in the header and the page title; must agree with the shell's built-in identity. */
export const productName = 'Tessarind';
export const appVersion = '0.6.0';
