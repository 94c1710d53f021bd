// The shared sheets come first: each component's own sheet, imported by the
// component, builds on them.
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/base.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Chooser } from './chooser/Chooser';
import { Panel, startPanel } from './panel/Panel';
import { preparePage } from './shell/surface';

const surface = preparePage(window.location, document.documentElement, document.body);
if (surface.kind !== 'chooser') startPanel();
const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>{surface.kind === 'chooser' ? <Chooser preview={surface.preview} /> : <Panel />}</StrictMode>,
  );
}
