# Bar chart of the benchmark's median times. Call with
#   gnuplot -e "datafile='results.dat'; outfile='results.png'" results.gnuplot
set terminal pngcairo size 900,480 font "DejaVu Sans,11"
set output outfile
set title "Start times under Wine (median seconds, lower is better)"
set style data histograms
set style fill solid 0.85 border -1
set boxwidth 0.7
set ylabel "seconds"
set yrange [0:*]
set grid ytics
set xtics rotate by -20
unset key
plot datafile using 2:xtic(1) linecolor rgb "#5a5a78", '' using 0:2:(sprintf("%.2f", $2)) with labels offset 0,0.8 notitle
