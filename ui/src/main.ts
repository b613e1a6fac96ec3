// The entry module: page-wide behaviour, then the root of this window.
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import App from './App.vue';
import GameWindow from './GameWindow.vue';
import { windowLabel } from './bridge';
import { createKorviRouter } from './router';
import { plugArcadeProfile } from './pages/games/gravlox';
import { installPageBehaviour } from './shell/pageBehaviour';
import './styles/base.css';

installPageBehaviour(window);
plugArcadeProfile();
const arcade = windowLabel() === 'gravlox';
const router = createKorviRouter(undefined, arcade);
createApp(arcade ? GameWindow : App).use(createPinia()).use(router).mount('#app');
