// Lint for the page: JavaScript's and TypeScript's recommended rules with
// type information, the rules of hooks, and the import boundaries between
// the page's folders.

import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Shared folders serve every feature and never reach into one.
const FEATURES = ['account', 'chooser', 'clips', 'panel', 'recording', 'sync', 'updates'];
const SHARED = ['shell', 'components', 'state', 'styles'];

const importsOf = (folders) =>
  folders.flatMap((folder) => [`../${folder}/*`, `../../${folder}/*`, `./${folder}/*`, `../${folder}`, `./${folder}`]);

function boundary(folder, forbidden, why) {
  return {
    files: [`src/${folder}/**/*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group: importsOf(forbidden), message: why }] }],
    },
  };
}

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'test-results/**', 'playwright-report/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // Every silenced dependency warning says why on its line.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Promises the page does not wait for are marked with void.
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false } }],
      // Stand-ins answer with async functions that have nothing to wait for.
      '@typescript-eslint/require-await': 'off',
      // A failure passed on as it came stays what it was.
      '@typescript-eslint/prefer-promise-reject-errors': ['error', { allowThrowingUnknown: true }],
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    files: ['**/*.js', '**/*.mjs', 'scripts/**'],
    extends: [tseslint.configs.disableTypeChecked],
  },
  {
    // Tests read the JSON the stand-ins answer as it comes.
    files: ['tests/**', 'src/**/*.test.ts'],
    rules: {
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
    },
  },
  ...SHARED.map((folder) => boundary(folder, FEATURES, `Shared code (${SHARED.join(', ')}) never imports a feature.`)),
  ...FEATURES.filter((folder) => folder !== 'panel').map((folder) =>
    boundary(folder, ['panel'], 'Features never import the panel; the panel composes them.'),
  ),
);
