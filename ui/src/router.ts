import { createRouter, createWebHashHistory } from 'vue-router';

export const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/', redirect: '/home' },
    { path: '/home', name: 'home', component: () => import('./pages/home/HomePage.vue'), meta: { screen: 'home' } },
    { path: '/:rest(.*)*', redirect: '/home' },
  ],
});
