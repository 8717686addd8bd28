% The same programs as programs.txt, with run counts chosen so that the time
% measured stands well above the start-up of the process.
liste(0, []) :- !.
liste(N, [N|T]) :- M is N - 1, liste(M, T).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).

app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

fib(0, 0) :- !.
fib(1, 1) :- !.
fib(N, F) :- N1 is N - 1, N2 is N - 2, fib(N1, F1), fib(N2, F2), F is F1 + F2.

somme([], 0).
somme([H|T], S) :- somme(T, S1), S is S1 + H.

profond(0, 0) :- !.
profond(N, R) :- M is N - 1, profond(M, R1), R is R1 + 1.

% The slot of programs.txt as a global variable.
slot_loop(0) :- !.
slot_loop(N) :- nb_getval(valeur, V), V1 is V + 1, nb_setval(valeur, V1), M is N - 1, slot_loop(M).

% New atoms at_0 .. at_N-1.
atoms(N) :- M is N - 1, forall(between(0, M, I), atom_concat(at_, I, _)).

loop(0, _) :- !.
loop(K, G) :- \+ \+ call(G), K1 is K - 1, loop(K1, G).

% Each workload's goal, its data made beforehand.
workload(nrev15, nrev(L, _)) :- liste(15, L).
workload(nrev30, nrev(L, _)) :- liste(30, L).
workload(nrev60, nrev(L, _)) :- liste(60, L).
workload(fib20, fib(20, _)).
workload(fib24, fib(24, _)).
workload(slots, slot_loop(100000)) :- nb_setval(valeur, 0).
workload(list, (liste(10000, L), somme(L, _))).
workload(deep, profond(100000, _)).
workload(atoms100k, atoms(100000)).
workload(atoms800k, atoms(800000)).
workload(pairs2000, liste(2000, _)).
workload(pairs8000, liste(8000, _)).
workload(pairs1000, liste(1000, _)).
workload(pairs4000, liste(4000, _)).

runs(nrev15, 200000).
runs(nrev30, 50000).
runs(nrev60, 10000).
runs(fib20, 100).
runs(fib24, 20).
runs(slots, 20).
runs(list, 500).
runs(deep, 1).
runs(atoms100k, 1).
runs(atoms800k, 1).
runs(pairs2000, 2000).
runs(pairs8000, 500).
runs(pairs1000, 4000).
runs(pairs4000, 1000).

run(none) :- !.
run(W) :- workload(W, G), runs(W, K), loop(K, G).

% The inferences of one run as this system counts them (the measuring
% itself subtracted).
inferences(W) :-
    workload(W, G),
    statistics(inferences, I0), statistics(inferences, I1),
    call(G), statistics(inferences, I2),
    N is I2 - I1 - (I1 - I0), write(N), nl.
